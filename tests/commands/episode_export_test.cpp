/*
 * Runs the episode export commands and save_take_file against an app fixture, then checks the
 * files they leave in a scratch folder. SetUp makes a project, its episodes and that folder; the
 * tests then add shots and takes by SQL, write media under matching relative paths, call a command
 * by name and read the folder back. Shot numbers, durations and selected takes in the database
 * decide the expected cue times, offsets and file names. ffmpeg and xmllint parse some of the
 * results, so both must be installed. The download tests use local fake servers in place of the
 * cloud.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "fakecloud/fake_cloud.hpp"
#include "support/app_fixture.hpp"
#include "support/files.hpp"
#include "support/run_process.hpp"

namespace vistora {
namespace {

using fakecloud::FakeCloud;
namespace fs = std::filesystem;


class EpisodeExports : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    // The ampersand and the quotes matter to the FCPXML test, which expects them escaped inside a
    // name attribute.
    std::string project_id = ok("project_create", {{"input", {{"title", "Tom & \"Jerry\""}}}})["id"];
    // Each pass overwrites episode_id, so the fixture keeps the last of seven episodes. Its number
    // is 7, hence the E07 in the expected file names.
    for (int i = 0; i < 7; ++i) episode_id = ok("episode_create", {{"projectId", project_id}})["id"];
    // add_take writes task id 't' into its rows; this is the task they refer to.
    sql_exec("INSERT INTO gen_task(id, kind, target_type, target_id, request, status, created_at, updated_at) "
             "VALUES ('t','video','shot','x','{}','succeeded',0,0)");
    out = dir.path() / "out";
    fs::create_directories(out);
  }
  // Adds shot number `no` (scene 1) with `seconds`, `dialogue` (SQL text or NULL) and,
  // when `file` is given, a selected take stored under that path.
  std::string add_shot(int no, int seconds, const std::string& dialogue_sql, const std::string& file = "") {
    std::string id = "s" + std::to_string(no);
    char key[8];
    // Zero padding makes text order agree with number order: 3 becomes 000003 and sorts before
    // 000010. The buffer holds at most seven digits and the NUL.
    std::snprintf(key, sizeof key, "%06d", no);
    // The dialogue is pasted in as it stands, so callers can pass NULL, a quoted literal or a CAST
    // of hex bytes.
    sql_exec("INSERT INTO shot(id, episode_id, scene_no, shot_no, order_key, duration_s, dialogue) VALUES ('" + id +
             "','" + episode_id + "',1," + std::to_string(no) + ",'" + key + "'," + std::to_string(seconds) + "," +
             dialogue_sql + ")");
    if (!file.empty()) select_take(id, id + "-take", file, 100);
    return id;
  }
  void add_take(const std::string& shot_id, const std::string& take_id, const std::string& file, int64_t created) {
    sql_exec("INSERT INTO take(id, shot_id, task_id, file_path, created_at) VALUES ('" + take_id + "','" + shot_id +
             "','t','" + file + "'," + std::to_string(created) + ")");
  }
  // The take is inserted first and the shot pointed at it afterwards. A take that should stay
  // unselected goes through add_take alone.
  void select_take(const std::string& shot_id, const std::string& take_id, const std::string& file, int64_t created) {
    add_take(shot_id, take_id, file, created);
    sql_exec("UPDATE shot SET selected_take_id='" + take_id + "' WHERE id='" + shot_id + "'");
  }
  // rel is the same text that a test stores as a take's file_path. Leaving this call out gives a
  // take whose file is missing.
  void media(const std::string& rel, const std::string& bytes) { write_file(app->state.media_dir / rel, bytes); }
  Json args(const fs::path& folder) { return {{"episodeId", episode_id}, {"dir", folder.string()}}; }

  std::string episode_id;
  fs::path out;
};

TEST_F(EpisodeExports, SrtHasOneCuePerLineOnTheRunningClock) {
  add_shot(1, 5, "'第一句'");
  // A shot without dialogue gets no cue but still uses its time: the clock goes from 5 to 13
  // seconds, so the next cue runs from 13 to 19.
  add_shot(2, 8, "NULL");
  // A blank line ends a cue in SRT, so the empty line inside this text has to go, along with the
  // carriage returns and outer spaces.
  add_shot(3, 6, "'  a\r\n\r\nb  '");
  Json r = ok("export_srt", args(out));
  EXPECT_EQ(r.dump(), Json({{"srt", (out / "E07.srt").string()}, {"subtitles", 2}}).dump());
  std::string srt = read_file(out / "E07.srt");
  EXPECT_EQ(srt, "1\n00:00:00,000 --> 00:00:05,000\n第一句\n\n2\n00:00:13,000 --> 00:00:19,000\na\nb\n\n");
  auto probe = run_process({"ffmpeg", "-v", "error", "-i", (out / "E07.srt").string(), "-f", "srt", "-"});
  EXPECT_EQ(probe.exit_code, 0) << probe.err;
  EXPECT_NE(probe.out.find("00:00:13,000 --> 00:00:19,000"), std::string::npos) << probe.out;
}

TEST_F(EpisodeExports, SrtOfLinesWithBytesReadersRefuseKeepsEveryCue) {
  add_shot(1, 2, "CAST(X'E7ACAC00E4B880' AS TEXT)");       // 第 NUL 一
  add_shot(2, 2, "'前\uFFFE后'");
  add_shot(3, 2, "CAST(X'41FF42EDA08043' AS TEXT)");       // A, a stray byte, B, a lone surrogate, C
  // Dialogue that looks like a timing line. The real cue of this shot runs from 6 to 8 seconds,
  // after three shots of 2 seconds each.
  add_shot(4, 2, "'00:00:00,000 --> 00:00:09,000'");
  EXPECT_EQ(ok("export_srt", args(out))["subtitles"], 4);
  auto back = run_process({"ffmpeg", "-v", "error", "-i", (out / "E07.srt").string(), "-f", "srt", "-"});
  ASSERT_EQ(back.exit_code, 0) << back.err;
  size_t cues = 0;
  // Counts the arrows in what ffmpeg read back. Had shot 4's dialogue kept its arrow unchanged,
  // the count would be 5.
  for (size_t at = back.out.find(" --> "); at != std::string::npos; at = back.out.find(" --> ", at + 1)) ++cues;
  EXPECT_EQ(cues, 4u) << back.out;
  // The NUL and U+FFFE vanish, while each byte that is not valid UTF-8 becomes one U+FFFD: one for
  // FF and three for ED A0 80.
  for (const char* text : {"第一", "前后", "A\uFFFDB\uFFFD\uFFFD\uFFFDC", "00:00:06,000 --> 00:00:08,000"})
    EXPECT_NE(back.out.find(text), std::string::npos) << text << "\n" << back.out;
}

TEST_F(EpisodeExports, AnEpisodeWithoutLinesGivesAnEmptyFileThatASecondExportReplaces) {
  write_file(out / "E07.srt", "old content");
  // No shot was added, so there is nothing to write, yet the old content must still be replaced by
  // an empty file.
  EXPECT_EQ(ok("export_srt", args(out))["subtitles"], 0);
  EXPECT_EQ(read_file(out / "E07.srt"), "");
}

TEST_F(EpisodeExports, TheEpisodeIsCheckedBeforeTheFolder) {
  // Both the episode and the folder are wrong here, so the error returned shows which one is
  // checked first.
  Json bad_episode = {{"episodeId", "nope"}, {"dir", (out / "missing").string()}};
  for (const char* name : {"export_srt", "export_fcpxml"}) {
    EXPECT_EQ(fails(name, bad_episode), Json({{"code", "E_NOT_FOUND"}, {"detail", "episode"}})) << name;
    EXPECT_EQ(fails(name, args(out / "missing"))["detail"], "export dir does not exist") << name;
  }
  // export_takes reports an unknown episode with the same code but a different detail.
  EXPECT_EQ(fails("export_takes", bad_episode), Json({{"code", "E_NOT_FOUND"}, {"detail", "row not found"}}));
  write_file(out / "file", "x");
  EXPECT_EQ(fails("export_takes", args(out / "file"))["code"], "E_PARAM");
}

TEST_F(EpisodeExports, FcpxmlCopiesTheSelectedTakesAndSkipsShotsWithout) {
  media("p/a.mp4", "A");
  media("p/c.mov", "C");
  media("p/d.mp4", "D");
  add_shot(1, 5, "NULL", "p/a.mp4");
  // Without a take this shot is left out of the timeline and its 7 seconds are not counted. The
  // third shot thus starts at 5s, the fourth at 5 + 6 = 11s, and the total is 21s. The SRT export,
  // by contrast, keeps the time of a shot without dialogue.
  add_shot(2, 7, "NULL");
  add_shot(3, 6, "NULL", "p/c.mov");
  add_shot(4, 10, "NULL", "p/d.mp4");
  Json r = ok("export_fcpxml", args(out));
  EXPECT_EQ(r.dump(), Json({{"exported", 3}, {"fcpxml", (out / "E07.fcpxml").string()}}).dump());
  // The copy is named .mp4 although the take was stored as .mov.
  EXPECT_EQ(read_file(out / "E07_S01_C03.mp4"), "C");
  std::string doc = read_file(out / "E07.fcpxml");
  for (const char* line : {"<asset id=\"a0\"", "<asset id=\"a2\"", "<asset id=\"a3\"",
                           "ref=\"a2\" offset=\"5s\" duration=\"6s\"", "ref=\"a3\" offset=\"11s\" duration=\"10s\"",
                           "duration=\"21s\" tcStart", "name=\"Tom &amp; &quot;Jerry&quot; E07\""})
    EXPECT_NE(doc.find(line), std::string::npos) << line;
  // Asset ids follow the shot's position from zero, gaps included, so the skipped second shot
  // leaves a1 unused.
  EXPECT_EQ(doc.find("a1"), std::string::npos);
  auto lint = run_process({"xmllint", "--noout", (out / "E07.fcpxml").string()});
  EXPECT_EQ(lint.exit_code, 0) << lint.err;
}

TEST_F(EpisodeExports, FcpxmlOfATitleWithCharactersXmlForbidsStillParses) {
  media("p/a.mp4", "A");
  add_shot(1, 5, "NULL", "p/a.mp4");
  // The explicit length of 6 is needed because the control characters start with a NUL, which
  // would otherwise end the string at once. Of the characters added, the tab is allowed in XML and
  // has to survive.
  std::string title = "剧\uFFFE名\uFFFF" + std::string("\0\x01\x08\x0b\x0c\x1f", 6) + "\t<尾>";
  Json project = ok("project_list", {})[0];
  ok("project_update", {{"id", project["id"]}, {"patch", {{"title", title}}}});
  ok("export_fcpxml", args(out));
  EXPECT_NE(read_file(out / "E07.fcpxml").find("name=\"剧名\t&lt;尾&gt; E07\""), std::string::npos);
  auto lint = run_process({"xmllint", "--noout", (out / "E07.fcpxml").string()});
  EXPECT_EQ(lint.exit_code, 0) << lint.err;
}

TEST_F(EpisodeExports, FcpxmlWithoutUsableTakesFailsAndLeavesTheFolderAlone) {
  add_shot(1, 5, "NULL", "p/gone.mp4");
  add_shot(2, 5, "NULL", "https://cdn.example.com/x.mp4");
  add_shot(3, 5, "NULL", "../outside.mp4");
  // The file outside the media folder really exists, so the take is refused for its path and not
  // because nothing is there.
  write_file(app->state.media_dir.parent_path() / "outside.mp4", "private");
  EXPECT_EQ(fails("export_fcpxml", args(out)),
            Json({{"code", "E_EMPTY"}, {"detail", "no selected takes to export"}}));
  // Neither a document nor a copy may be left behind by the failed export.
  EXPECT_TRUE(fs::is_empty(out));
}

TEST_F(EpisodeExports, TakeFilesAreNamedByTheirTakeNumberAndMissingOnesCounted) {
  media("p/second.mp4", "2");
  std::string s1 = add_shot(1, 5, "NULL");
  add_take(s1, "first", "p/first.mp4", 100);
  // Inserted before the second take but created later. Numbering by created_at makes the selected
  // take number 2; numbering by insertion would make it 3.
  add_take(s1, "third", "p/third.mp4", 300);
  select_take(s1, "second", "p/second.mp4", 200);
  add_shot(2, 5, "NULL", "p/deleted.mp4");
  add_shot(3, 5, "NULL", "https://cdn.example.com/x.mp4");
  add_shot(4, 5, "NULL", "/etc/hostname");
  // A shot with no selected take counts as neither exported nor skipped. The three skipped are the
  // deleted file, the web address and the absolute path.
  add_shot(5, 5, "NULL");
  Json expected = {{"exported", 1}, {"skipped", 3}};
  EXPECT_EQ(ok("export_takes", args(out)).dump(), expected.dump());
  // A repeated export overwrites its own copy, so the counts stay the same and the folder still
  // holds one file.
  EXPECT_EQ(ok("export_takes", args(out)).dump(), expected.dump());
  EXPECT_EQ(read_file(out / "E07_S01_C01_take2.mp4"), "2");
  EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 1);
}

TEST_F(EpisodeExports, SavingALocalTakeCopiesItOverTheDestination) {
  media("p/take.mp4", "video");
  write_file(out / "mine.mp4", "old");
  EXPECT_TRUE(ok("save_take_file", {{"filePath", "p/take.mp4"}, {"destPath", (out / "mine.mp4").string()}}).is_null());
  EXPECT_EQ(read_file(out / "mine.mp4"), "video");

  struct Case {
    std::string file, dest, code;
  } refused[] = {
      {"p/missing.mp4", (out / "x.mp4").string(), "E_NOT_FOUND"},
      {"../secret.mp4", (out / "x.mp4").string(), "E_PARAM"},
      {"/etc/hostname", (out / "x.mp4").string(), "E_PARAM"},
      {"p/take.mp4", (app->state.media_dir / "p/take.mp4").string(), "E_PARAM"},
      {"http", (out / "x.mp4").string(), "E_IO"},
  };
  // One row names the take itself as destination. The bytes are compared after the loop, since
  // copying a file onto itself could empty it.
  for (const auto& c : refused)
    EXPECT_EQ(fails("save_take_file", {{"filePath", c.file}, {"destPath", c.dest}})["code"], c.code) << c.file;
  EXPECT_EQ(read_file(app->state.media_dir / "p/take.mp4"), "video");
  EXPECT_FALSE(fs::exists(out / "x.mp4"));
}

TEST_F(EpisodeExports, SavingATakeUrlDownloadsItOrWritesNothing) {
  FakeCloud cloud;
  // Takes kept as addresses come from the cloud service, which answers here on this computer.
  ok("settings_set", {{"key", "server_base_url"}, {"value", cloud.base_url()}});
  cloud.script("GET", "/files/a.mp4", fakecloud::Reply::text(200, "remote video", "video/mp4"));
  cloud.script("GET", "/files/b.mp4", fakecloud::Reply::text(404, "no"));
  // An unusual status in the 2xx range still counts as a successful download, so this file is
  // written.
  cloud.script("GET", "/files/c.mp4", fakecloud::Reply::text(299, "odd"));
  auto save = [&](const std::string& name) {
    return call("save_take_file", {{"filePath", cloud.base_url() + "/files/" + name}, {"destPath", (out / name).string()}});
  };
  ASSERT_EQ(save("a.mp4").kind, Reply::Kind::Value);
  EXPECT_EQ(read_file(out / "a.mp4"), "remote video");
  EXPECT_EQ(fails("save_take_file", {{"filePath", cloud.base_url() + "/files/b.mp4"}, {"destPath", (out / "b.mp4").string()}}),
            Json({{"code", "E_IO"}, {"detail", "download 404 Not Found"}}));
  EXPECT_EQ(save("c.mp4").kind, Reply::Kind::Value);
  // The 404 answer must leave no file of its own, so two of the three names remain.
  EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 2);  // a.mp4, c.mp4: no .part left
}

TEST_F(EpisodeExports, TakeAddressesOffTheCloudAreFetchedOnlyOverHttpsFromPublicServers) {
  FakeCloud cloud, here;
  ok("settings_set", {{"key", "server_base_url"}, {"value", cloud.base_url()}});
  // This server would answer with a good file, so a wrongly allowed fetch would show up as a saved
  // x.mp4.
  here.script("GET", "/files/a.mp4", fakecloud::Reply::text(200, "a local service's answer"));
  // The first address is on the configured cloud and passes; the redirect target has to be checked
  // as well.
  cloud.script("GET", "/files/hop.mp4", fakecloud::Reply::redirect(here.base_url() + "/files/a.mp4"));
  const std::string port = std::to_string(here.port());
  const std::string refused[] = {
      here.base_url() + "/files/a.mp4",
      "http://localhost:" + port + "/files/a.mp4",
      "https://127.0.0.1:" + port + "/files/a.mp4",
      "https://localhost:" + port + "/files/a.mp4",
      "https://[::1]:" + port + "/files/a.mp4",
      "https://192.168.1.1/files/a.mp4",
      "https://169.254.169.254/latest/meta-data",
      "http://example.com/a.mp4",
      cloud.base_url() + "/files/hop.mp4",  // the cloud's own address, sent on to this computer
  };
  for (const auto& url : refused) {
    EXPECT_EQ(fails("save_take_file", {{"filePath", url}, {"destPath", (out / "x.mp4").string()}})["code"], "E_IO")
        << url;
    EXPECT_FALSE(fs::exists(out / "x.mp4")) << url;
  }

  // Copying the selected takes never downloads one.
  add_shot(1, 5, "NULL", here.base_url() + "/files/a.mp4");
  EXPECT_EQ(ok("export_takes", args(out)), Json({{"exported", 0}, {"skipped", 1}}));
  // Covers the refused addresses above too: no request may have reached this server, not even one
  // whose answer was discarded.
  EXPECT_TRUE(here.requests().empty());
  EXPECT_TRUE(fs::is_empty(out));
}

}  // namespace
}  // namespace vistora
