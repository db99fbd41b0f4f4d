/*
 * Exercises the command that copies a media file into a project's upload folder and answers with
 * the stored path and the length in seconds. The fixture makes real clips with ffmpeg, and can
 * swap the app's media tool for a shell script, so that a test chooses what the tool prints and
 * how it exits. Replies are then compared with the files found on disk, including after failures.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "commands/edit_fixture.hpp"
#include "support/fake_program.hpp"
#include "support/run_process.hpp"

namespace vistora {
namespace {

namespace fs = std::filesystem;

class MediaImport : public EditFixture {
 protected:
  // A 2-second video with sound, made by the real media tool.
  fs::path make_video(const std::string& name) {
    fs::path file = dir.path() / "sources" / name;
    fs::create_directories(file.parent_path());
    // "-f mov" names the container outright. ffmpeg would otherwise choose it from the file name,
    // and a name such as song.part tells it nothing.
    ProcessOutput made = run_process({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=duration=2:size=32x32:rate=10",
                                      "-f", "lavfi", "-i", "sine=duration=2", "-shortest", "-f", "mov", "-y",
                                      file.string()});
    EXPECT_EQ(made.exit_code, 0) << made.err;
    return file;
  }
  Json import(const std::string& src) { return ok("edit_import_media", {{"projectId", project_id}, {"srcPath", src}}); }
  std::vector<fs::path> uploads() {
    std::vector<fs::path> out;
    std::error_code ec;
    // With the error_code a missing folder gives an empty range instead of an exception, so a
    // project that never received a copy counts as having no uploads.
    for (const auto& e : fs::directory_iterator(app->state.media_dir / project_id / "upload", ec)) out.push_back(e.path());
    return out;
  }
  // Points the app at a media tool that is `script`, or at none when empty.
  void media_tool(const std::string& script) {
    fs::path folder = dir.path() / "tool";
    fs::create_directories(folder);
    // An empty script writes nothing but does not remove a program written earlier, so the call
    // for "no tool" must come first in a test.
    if (!script.empty()) write_fake_program(folder, "ffmpeg", script);
    app->media_tool = std::make_shared<MediaTool>(std::vector<fs::path>{folder});
  }
};

TEST_F(MediaImport, AVideoIsCopiedIntoTheUploadFolderWithItsLength) {
  fs::path src = make_video("Clip.MOV");
  Json got = import(src.string());
  std::string path = got["file_path"];
  EXPECT_TRUE(path.starts_with(project_id + "/upload/")) << path;
  // The extension is stored in lower case: Clip.MOV ends in .mov.
  EXPECT_TRUE(path.ends_with(".mov")) << path;
  EXPECT_NEAR(got["duration"].get<double>(), 2.0, 0.1);
  EXPECT_EQ(fs::file_size(app->state.media_dir / path), fs::file_size(src));

  // A second import of the same file is a second copy.
  EXPECT_NE(import(src.string())["file_path"], path);
  EXPECT_EQ(uploads().size(), 2u);
  // Importing only stores the file. A clip appears on the timeline through a separate save.
  EXPECT_EQ(sql_int("SELECT COUNT(*) FROM edit_clip"), 0);
}

TEST_F(MediaImport, AFileWithoutExtensionOrLengthIsStoredAsBin) {
  fs::path src = dir.path() / "notes";
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // import reads it.
  std::ofstream(src) << "not media";
  Json got = import(src.string());
  EXPECT_TRUE(got["file_path"].get<std::string>().ends_with(".bin"));
  EXPECT_EQ(got["duration"], 0.0);
}

TEST_F(MediaImport, TheLengthLineCountsWhateverTheToolsExitCode) {
  // 2.0625 lies exactly halfway between two milliseconds, so the expected 2.063 also fixes that a
  // half is rounded up.
  media_tool("echo '  Duration: 00:00:02.0625, start: 0.0' >&2; exit 1");
  fs::path src = dir.path() / "a.wav";
  std::ofstream(src) << "x";
  EXPECT_EQ(import(src.string())["duration"], 2.063);
}

TEST_F(MediaImport, AMissingOrBrokenToolFailsButKeepsTheCopy) {
  fs::path src = dir.path() / "a.mp3";
  std::ofstream(src) << "x";

  media_tool("");
  Json missing = fails("edit_import_media", {{"projectId", project_id}, {"srcPath", src.string()}});
  EXPECT_EQ(missing["code"], "E_FFMPEG");
  EXPECT_TRUE(missing["detail"].get<std::string>().starts_with("ffmpeg sidecar 未就绪: ")) << missing;
  // The copy is made before the length is read, so each failed import still leaves one file: one
  // here, two after the broken tool.
  EXPECT_EQ(uploads().size(), 1u);

  // The literal is split because E is a hex digit and would otherwise be read as part of the \x
  // escape.
  std::ofstream(dir.path() / "tool" / "ffmpeg") << "\x7f" "ELF broken";
  // Executable but not a valid program: the tool is found and then fails to start, which gives
  // another message than a missing one.
  fs::permissions(dir.path() / "tool" / "ffmpeg", fs::perms::owner_all);
  Json broken = fails("edit_import_media", {{"projectId", project_id}, {"srcPath", src.string()}});
  EXPECT_EQ(broken["code"], "E_FFMPEG");
  EXPECT_TRUE(broken["detail"].get<std::string>().starts_with("ffmpeg 运行失败: ")) << broken;
  EXPECT_EQ(uploads().size(), 2u);
}

// The copy keeps the source's extension whatever it is: a file the user named
// like a half-written one is stored, is there after the next start and exports.
TEST_F(MediaImport, AFileNamedLikeAPartFileSurvivesTheNextStartAndExports) {
  Json clips = Json::array();
  std::vector<std::string> stored;
  for (const char* name : {"song.part", "SONG.PART"}) {
    std::string path = import(make_video(name).string())["file_path"];
    EXPECT_TRUE(path.ends_with(".part")) << path;
    stored.push_back(path);
    // The size is read before the push, so the starts are 0 and 2 and the second clip follows the
    // first.
    clips.push_back({{"take_id", ""}, {"file_path", path}, {"track", 0}, {"start_s", 2 * clips.size()}, {"in_s", 0},
                     {"out_s", 2}, {"transition", "none"}, {"transition_dur", 0.5}});
  }
  save(clips, Json::array());

  restart();
  for (const auto& path : stored) EXPECT_TRUE(fs::is_regular_file(app->state.media_dir / path)) << path;
  fs::path film = dir.path() / "film.mp4";
  ok("edit_export", {{"projectId", project_id}, {"destPath", film.string()}, {"height", 720}});
  EXPECT_GT(fs::file_size(film), 0u);
}

TEST_F(MediaImport, OnlyAnExistingProjectsFolderReceivesCopies) {
  fs::path src = dir.path() / "a.mp4";
  std::ofstream(src) << "x";
  // Ids that are empty or shaped like a path are bad parameters. A well-formed id without a
  // project is reported as not found instead.
  for (std::string id : {"../x", "..", "a/b", ""}) {
    Json err = fails("edit_import_media", {{"projectId", id}, {"srcPath", src.string()}});
    EXPECT_EQ(err["code"], "E_PARAM") << id;
  }
  EXPECT_EQ(fails("edit_import_media", {{"projectId", "no-such-project"}, {"srcPath", src.string()}})["code"],
            "E_NOT_FOUND");
  EXPECT_FALSE(fs::exists(app->state.media_dir / "no-such-project"));
  EXPECT_FALSE(fs::exists(dir.path() / "data" / "x"));

  Json unreadable = fails("edit_import_media", {{"projectId", project_id}, {"srcPath", (dir.path() / "gone.mp4").string()}});
  EXPECT_EQ(unreadable["code"], "E_IO");
  EXPECT_TRUE(uploads().empty());
}

}  // namespace
}  // namespace vistora
