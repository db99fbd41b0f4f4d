// Every command that writes where its caller says: the data folder is out of
// reach, a destination holds the earlier file or the whole new one with the
// earlier one's permissions, special files are refused at once, and a killed
// process's leftovers go at the next start. Every command that reads a file its
// caller names takes only a whole absolute path.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <thread>

#include "commands/registry.hpp"
#include "core/file_writes.hpp"
#include "platform/spawn.hpp"
#include "support/app_fixture.hpp"
#include "support/files.hpp"
#include "support/run_process.hpp"
#include "support/vistora_call.hpp"

namespace vistora {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A project with one episode (number 1) whose shot has a selected take stored
// at "<project>/take.mp4", and a second take file beside it.
struct Project {
  std::string id, episode;
  std::string take = "take.mp4", other = "other.mp4";
};

Project make_project(const std::function<Json(std::string_view, const Json&)>& ok,
                     const std::function<void(const std::string&)>& sql, const fs::path& media_dir) {
  Project p;
  p.id = ok("project_create", {{"input", {{"title", "雨夜"}}}})["id"];
  p.episode = ok("episode_create", {{"projectId", p.id}})["id"];
  p.take = p.id + "/take.mp4";
  p.other = p.id + "/other.mp4";
  write_file(media_dir / p.take, "the take's bytes");
  write_file(media_dir / p.other, "another take's bytes");
  sql("INSERT INTO gen_task(id, kind, target_type, target_id, request, status, created_at, updated_at) "
      "VALUES ('t','video','shot','s','{\"project_id\":\"" + p.id + "\"}','succeeded',0,0)");
  sql("INSERT INTO shot(id, episode_id, scene_no, shot_no, order_key, duration_s, dialogue) VALUES ('s','" +
      p.episode + "',1,1,'000001',5,'第一句')");
  sql("INSERT INTO take(id, shot_id, task_id, file_path, created_at) VALUES ('k','s','t','" + p.take + "',1)");
  sql("UPDATE shot SET selected_take_id='k' WHERE id='s'");
  return p;
}

class FileDestinations : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    p = make_project([this](std::string_view n, const Json& a) { return ok(n, a); },
                     [this](const std::string& s) { sql_exec(s); }, app->state.media_dir);
    out = dir.path() / "out";
    fs::create_directories(out);
  }
  fs::path data() const { return app->data_dir; }

  // The arguments of `command` writing to `dest` (a file or, for the folder commands, a folder).
  Json args(const std::string& command, const std::string& dest) const {
    if (command == "edit_export") return {{"projectId", p.id}, {"destPath", dest}, {"height", 720}};
    if (command == "save_take_file") return {{"filePath", p.other}, {"destPath", dest}};
    if (command == "project_export_package") return {{"projectId", p.id}, {"destFile", dest}};
    return {{"episodeId", p.episode}, {"dir", dest}};
  }

  Project p;
  fs::path out;
};

const std::vector<std::string> kFileCommands = {"edit_export", "save_take_file", "project_export_package"};
const std::vector<std::string> kFolderCommands = {"export_srt", "export_fcpxml", "export_takes"};

TEST_F(FileDestinations, NothingIsWrittenIntoTheDataFolder) {
  const fs::path media = app->state.media_dir;
  fs::create_symlink(data() / "vistora.db", out / "db-link");
  fs::create_directory_symlink(data(), out / "data-link");
  const std::vector<std::string> files = {
      (data() / "vistora.db").string(),
      data().string() + "//vistora.db",
      (media / ".." / "vistora.db").string(),
      (out / "db-link").string(),
      (out / "data-link" / "vistora.db").string(),
      media.string() + "//" + p.take,
      (media / p.take).string(),
      (media / p.id / "new.mp4").string(),
      std::string("/tmp/x\0.mp4", 11),
      "x.mp4",
  };
  const std::vector<std::string> folders = {
      data().string(), (media / p.id).string(), media.string() + "//..", (out / "data-link").string(),
      (out / "data-link" / "media").string(), std::string("/tmp\0/x", 7), "out",
  };
  for (const auto& command : kFileCommands)
    for (const auto& dest : files) EXPECT_EQ(fails(command, args(command, dest))["code"], "E_PARAM") << command << " " << dest;
  for (const auto& command : kFolderCommands)
    for (const auto& dest : folders) EXPECT_EQ(fails(command, args(command, dest))["code"], "E_PARAM") << command << " " << dest;

  EXPECT_EQ(read_file(media / p.take), "the take's bytes");
  EXPECT_FALSE(fs::exists(media / p.id / "new.mp4"));
  EXPECT_FALSE(fs::exists(media / p.id / "E01.srt"));
  restart();
  EXPECT_EQ(ok("project_get", {{"id", p.id}})["title"], "雨夜");
}

TEST_F(FileDestinations, PlantedLinksAreReplacedAndTheirTargetsKept) {
  const fs::path target = dir.path() / "elsewhere.txt";
  write_file(target, "not the app's");
  for (const char* name : {"E01.srt", "E01.fcpxml", "E01_S01_C01.mp4", "E01_S01_C01_take1.mp4", "saved.mp4"})
    fs::create_symlink(target, out / name);
  ok("export_srt", args("export_srt", out.string()));
  ok("export_fcpxml", args("export_fcpxml", out.string()));
  ok("export_takes", args("export_takes", out.string()));
  ok("save_take_file", args("save_take_file", (out / "saved.mp4").string()));
  EXPECT_EQ(read_file(target), "not the app's");
  for (const auto& name : file_names(out)) EXPECT_FALSE(fs::is_symlink(out / name)) << name;
  EXPECT_EQ(read_file(out / "E01_S01_C01_take1.mp4"), "the take's bytes");
  EXPECT_EQ(read_file(out / "saved.mp4"), "another take's bytes");
  EXPECT_EQ(file_names(out), (std::vector<std::string>{"E01.fcpxml", "E01.srt", "E01_S01_C01.mp4",
                                                   "E01_S01_C01_take1.mp4", "saved.mp4"}));
}

// Each call must answer within a second: a pipe is never opened to be read or written.
TEST_F(FileDestinations, PipesAndDevicesAreRefusedAtOnce) {
  ASSERT_EQ(mkfifo((out / "pipe").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((out / "E01.srt").c_str(), 0600), 0);
  auto refused_quickly = [&](const std::string& command, const Json& a) {
    const auto start = Clock::now();
    EXPECT_EQ(fails(command, a)["code"], "E_PARAM") << command << " " << a.dump();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(1)) << command;
  };
  for (const std::string source : {(out / "pipe").string(), std::string("/dev/zero"), out.string()}) {
    refused_quickly("edit_import_media", {{"projectId", p.id}, {"srcPath", source}});
    refused_quickly("project_import_package", {{"srcFile", source}});
    refused_quickly("project_package_info", {{"srcFile", source}});
    refused_quickly("read_local_image", {{"path", source}});
  }
  EXPECT_FALSE(fs::exists(app->state.media_dir / p.id / "upload"));
  refused_quickly("export_srt", args("export_srt", out.string()));
  for (const auto& command : kFileCommands) {
    refused_quickly(command, args(command, (out / "pipe").string()));
    refused_quickly(command, args(command, out.string()));
  }
}

TEST_F(FileDestinations, SourcesAreWholeAbsolutePaths) {
  write_file(out / "song.mp4", "a song");
  ok("project_export_package", args("project_export_package", (out / "p.vspkg").string()));
  const std::vector<std::pair<std::string, std::function<Json(const std::string&)>>> commands = {
      {"edit_import_media", [&](const std::string& f) { return Json{{"projectId", p.id}, {"srcPath", f}}; }},
      {"project_import_package", [](const std::string& f) { return Json{{"srcFile", f}}; }},
      {"project_package_info", [](const std::string& f) { return Json{{"srcFile", f}}; }},
      {"read_local_image", [](const std::string& f) { return Json{{"path", f}}; }},
      {"upload_image_cloud", [](const std::string& f) { return Json{{"filePath", f}}; }},
      {"asset_upload_ref_image", [](const std::string& f) { return Json{{"assetId", "a"}, {"filePath", f}}; }},
      {"voice_clone", [](const std::string& f) { return Json{{"name", "阿梅"}, {"filePath", f}}; }},
  };
  // Each name, cut at its NUL or looked up from the working folder, is a real file.
  const fs::path working = fs::current_path();
  fs::current_path(out);
  for (const auto& [command, with_source] : commands) {
    const std::string file = command.find("package") != std::string::npos ? "p.vspkg" : "song.mp4";
    const std::string cut = (out / file).string() + std::string("\0.txt", 5);
    const struct {
      std::string path, says;
    } cases[] = {{cut, "NUL"}, {file, "must be absolute"}, {"./" + file, "must be absolute"}};
    for (const auto& c : cases) {
      Json error = fails(command, with_source(c.path));
      EXPECT_EQ(error["code"], "E_PARAM") << command << " " << c.says << ": " << error.dump();
      EXPECT_NE(error.value("detail", "").find(c.says), std::string::npos) << command << " " << error.dump();
    }
  }
  fs::current_path(working);
  EXPECT_FALSE(fs::exists(app->state.media_dir / p.id / "upload"));
  EXPECT_EQ(sql_int("SELECT COUNT(*) FROM project"), 1);
}

TEST_F(FileDestinations, AReplacedFileKeepsItsModeAndAReadOnlyOneIsRefused) {
  const fs::path srt = out / "E01.srt", saved = out / "saved.mp4", package = out / "p.vspkg";
  const fs::path take = out / "E01_S01_C01_take1.mp4";
  // Runs every command; each answers `code` ("" for success).
  auto run_all = [&](const std::string& code) {
    const std::pair<std::string, fs::path> runs[] = {
        {"export_srt", out}, {"export_takes", out}, {"save_take_file", saved}, {"project_export_package", package}};
    for (const auto& [command, dest] : runs) {
      Reply r = call(command, args(command, dest.string()));
      const Json answered = r.kind == Reply::Kind::Error ? r.value["code"] : Json("");
      EXPECT_EQ(answered, Json(code)) << command << " " << r.value.dump();
    }
  };
  const fs::path files[] = {srt, take, saved, package};
  // Run by root, a file of another user stays that user's: its owner could
  // no longer read a 0600 file that root came to own.
  const uid_t owner = geteuid() == 0 ? 65534 : geteuid();
  const gid_t group = geteuid() == 0 ? 65534 : getegid();
  for (const auto mode : {fs::perms(0600), fs::perms(0640), fs::perms(0604)}) {
    for (const auto& f : files) {
      write_file(f, "earlier");
      fs::permissions(f, mode);
      ASSERT_EQ(chown(f.c_str(), owner, group), 0) << f;
    }
    run_all("");
    for (const auto& f : files) {
      EXPECT_NE(read_file(f), "earlier") << f;
      EXPECT_EQ(fs::status(f).permissions(), mode) << f;
      struct stat st {};
      ASSERT_EQ(stat(f.c_str(), &st), 0) << f;
      EXPECT_EQ(st.st_uid, owner) << f;
      EXPECT_EQ(st.st_gid, group) << f;
    }
  }
  // A file nobody may write is kept as it is, also by root.
  for (const auto& f : files) {
    write_file(f, "kept");
    fs::permissions(f, fs::perms(0444));
  }
  run_all("E_PARAM");
  for (const auto& f : files) {
    EXPECT_EQ(read_file(f), "kept") << f;
    EXPECT_EQ(fs::status(f).permissions(), fs::perms(0444)) << f;
  }
  EXPECT_EQ(file_names(out).size(), std::size(files));
}

TEST_F(FileDestinations, ASecondWriterOfOneDestinationIsRefused) {
  auto first = FileWrites(app->data_dir).stage(fs::canonical(out) / "E01.srt");
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(fails("export_srt", args("export_srt", out.string()))["code"], "E_CONFLICT");
  EXPECT_EQ(fails("save_take_file", args("save_take_file", (out / "E01.srt").string()))["code"], "E_CONFLICT");
  EXPECT_FALSE(fs::exists(out / "E01.srt"));
}

// ---- Through the command-line tool, killed or on a full disk -----------------

// A data folder prepared in-process, then used by `vistora-call` runs.
class FileDestinationsCall : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = setup({.data_dir = call.data_dir(), .events = std::make_shared<RecordingEvents>(),
                          .tokens = std::make_shared<MemoryTokenStore>()});
    ASSERT_TRUE(started.ok()) << started.error();
    auto app = *started;
    Dispatcher dispatcher(app, all_commands());
    auto ok = [&](std::string_view n, const Json& a) {
      Reply r = dispatcher.call(n, a);
      EXPECT_EQ(r.kind, Reply::Kind::Value) << n << " " << r.value.dump();
      return r.value;
    };
    auto sql = [&](const std::string& s) {
      auto conn = app->state.pool->acquire();
      ASSERT_TRUE(conn.ok());
      ASSERT_TRUE((*conn)->exec(s).ok()) << s;
    };
    media = app->state.media_dir;
    p = make_project(ok, sql, media);
    on_exit(app.get());
  }

  // Makes the take a real video of `seconds` (a noisy picture that compresses
  // badly, unless `plain`) and lays it on the timeline in `clips` pieces one
  // after another.
  void make_video_timeline(int seconds, int clips = 1, bool plain = false) {
    auto made = run_process({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                             "testsrc=s=320x240:r=25:d=" + std::to_string(seconds) +
                                 (plain ? "" : ",noise=alls=60:allf=t"),
                             "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", (media / p.take).string()});
    ASSERT_EQ(made.exit_code, 0) << made.err;
    Json rows = Json::array();
    const double piece = static_cast<double>(seconds) / clips;
    for (int i = 0; i < clips; ++i)
      rows.push_back({{"take_id", "k"},        {"track", 0},           {"start_s", i * piece},
                      {"in_s", i * piece},     {"out_s", (i + 1) * piece}, {"duration_s", seconds},
                      {"transition", "none"}, {"transition_dur", 0.5}});
    auto saved = call({"edit_save", Json({{"projectId", p.id}, {"clips", rows}, {"tracks", Json::array()}}).dump()});
    ASSERT_EQ(saved.exit_code, 0) << saved.out << saved.err;
  }

  // Starts `vistora-call command args`, waits until a temporary file of the app
  // has bytes in `folder`, and kills it there. False when the call ended first.
  bool kill_while_writing(const std::string& command, const Json& args, const fs::path& folder) {
    auto child = ChildProcess::spawn({.program = VISTORA_CALL_BIN,
                                      .args = {command, args.dump()},
                                      .env = {{"XDG_DATA_HOME", call.home.path().string()},
                                              {"HOME", call.home.path().string()}}});
    EXPECT_TRUE(child.ok());
    if (!child.ok()) return false;
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    bool caught = false;
    while (!caught && !(*child)->ended() && Clock::now() < deadline) {
      for (const auto& e : fs::directory_iterator(folder)) {
        std::error_code ec;
        if (e.path().filename().string().starts_with(".vistora-") && fs::file_size(e.path(), ec) > 0 && !ec)
          caught = true;
      }
      if (!caught) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    (*child)->kill();
    (*child)->wait();
    return caught;
  }

  // Runs the shell commands `script` in a mount namespace of its own, where
  // "$call" is `vistora-call` for the prepared data folder, "$@" are `args`, and
  // "$data" is the data folder. Nothing when no mount can be made here (the
  // script says so by ending with 99).
  std::optional<ProcessOutput> in_mount_namespace(const std::string& script, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"unshare", "-rm", "sh", "-c", script, "sh"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto ran = run_process(argv, {{"XDG_DATA_HOME", call.home.path().string()},
                                  {"HOME", call.home.path().string()},
                                  {"call", VISTORA_CALL_BIN},
                                  {"data", call.data_dir().string()}});
    if (ran.exit_code == 99) return std::nullopt;
    return ran;
  }

  // Runs `vistora-call` with `folder` on a tmpfs of `kib` KiB; answers its
  // reply and what it left on that disk. Nothing when no tmpfs can be mounted here.
  // With `as_temp`, the disk is the temporary folder.
  std::optional<std::pair<Json, std::vector<std::string>>> on_full_disk(const std::string& command,
                                                                        const Json& args, const fs::path& folder,
                                                                        int kib, bool as_temp = false) {
    fs::create_directories(folder);
    auto ran = in_mount_namespace(
        "mount -t tmpfs -o size=" + std::to_string(kib) + "k tmpfs \"$1\" || exit 99; " +
            std::string(as_temp ? "TMPDIR=\"$1\" " : "") +
            "\"$call\" \"$2\" \"$3\"; echo; echo '--left'; ls -A \"$1\"",
        {folder.string(), command, args.dump()});
    if (!ran || ran->out.find("--left") == std::string::npos) return std::nullopt;
    const auto mark = ran->out.find("\n--left\n");
    Json reply = Json::parse(ran->out.substr(0, ran->out.find('\n')));
    std::vector<std::string> left;
    std::istringstream rest(ran->out.substr(mark + 8));
    for (std::string line; std::getline(rest, line);)
      if (!line.empty()) left.push_back(line);
    return std::pair{reply, left};
  }

  VistoraCall call;
  fs::path media;
  Project p;
};

TEST_F(FileDestinationsCall, AKilledVideoExportKeepsTheEarlierFileAndItsLeftoverGoesAtTheNextStart) {
  make_video_timeline(20);
  TempDir out;
  write_file(out.path() / "film.mp4", "the earlier export");
  ASSERT_TRUE(kill_while_writing("edit_export",
                                 {{"projectId", p.id}, {"destPath", (out.path() / "film.mp4").string()}, {"height", 720}},
                                 out.path()));
  EXPECT_EQ(read_file(out.path() / "film.mp4"), "the earlier export");
  EXPECT_EQ(file_names(out.path()).size(), 2u);  // the killed export's own file

  ASSERT_EQ(call({"project_list"}).exit_code, 0);
  EXPECT_EQ(file_names(out.path()), std::vector<std::string>{"film.mp4"});
  EXPECT_TRUE(fs::is_empty(call.data_dir() / "staging"));
}

// The note of a file being written, cut short by a short write and a kill,
// would name a part of that file's path: here exactly the user's folder it is
// written into. The next start removes nothing of it.
TEST_F(FileDestinationsCall, ANoteCutShortByAKillRemovesNothingAtTheNextStart) {
  write_file(media / p.other, "a take");
  TempDir out;
  const size_t temporary = 1 + temporary_name(".mp4").size();  // "/.vistora-<id>.part.mp4"
  if (out.path().string().size() + 2 > temporary) GTEST_SKIP() << "the temporary folder's path is too long";
  const fs::path folder = out.path() / std::string(temporary - out.path().string().size() - 1, 'f');
  write_file(folder / "mine.txt", "mine");
  auto ran = run_process({VISTORA_CALL_BIN, "save_take_file",
                          Json({{"filePath", p.other}, {"destPath", (folder / "saved.mp4").string()}}).dump()},
                         {{"XDG_DATA_HOME", call.home.path().string()},
                          {"HOME", call.home.path().string()},
                          {"LD_PRELOAD", VISTORA_KILL_AT_LIB},
                          {"VISTORA_KILL_AT", "write .note"}});
  ASSERT_EQ(ran.exit_code, 128 + SIGKILL) << ran.out << ran.err;

  ASSERT_EQ(call({"project_list"}).exit_code, 0);
  ASSERT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(file_names(folder), std::vector<std::string>{"mine.txt"});
  EXPECT_TRUE(fs::is_empty(call.data_dir() / "staging"));
}

TEST_F(FileDestinationsCall, AKilledTakeExportKeepsTheEarlierFileAndItsLeftoverGoesAtTheNextStart) {
  {
    std::ofstream(media / p.take, std::ios::binary | std::ios::trunc) << "";
    fs::resize_file(media / p.take, 256ull << 20);
  }
  TempDir out;
  write_file(out.path() / "E01_S01_C01_take1.mp4", "the earlier copy");
  write_file(media / p.id / "upload" / temporary_name(), "a killed import's");
  ASSERT_TRUE(kill_while_writing("export_takes", {{"episodeId", p.episode}, {"dir", out.path().string()}}, out.path()));
  EXPECT_EQ(read_file(out.path() / "E01_S01_C01_take1.mp4"), "the earlier copy");

  ASSERT_EQ(call({"project_list"}).exit_code, 0);
  EXPECT_EQ(file_names(out.path()), std::vector<std::string>{"E01_S01_C01_take1.mp4"});
  EXPECT_TRUE(fs::is_empty(media / p.id / "upload"));
}

TEST_F(FileDestinationsCall, AFullDiskSaysSoAndLeavesNothing) {
  make_video_timeline(4);
  ASSERT_GT(fs::file_size(media / p.take), 256u << 10);  // the take alone fills the disk
  {
    std::ofstream(media / p.other, std::ios::binary | std::ios::trunc) << "";
    fs::resize_file(media / p.other, 1 << 20);
  }
  TempDir out;
  const fs::path disk = out.path() / "disk";
  const struct {
    std::string command;
    Json args;
    std::string names;  // the file the message names: the one the user chose, never the app's own
    int kib = 256;
  } cases[] = {
      {"save_take_file", {{"filePath", p.other}, {"destPath", (disk / "saved.mp4").string()}}, "saved.mp4"},
      {"export_takes", {{"episodeId", p.episode}, {"dir", disk.string()}}, "E01_S01_C01_take1.mp4"},
      {"project_export_package", {{"projectId", p.id}, {"destFile", (disk / "p.vspkg").string()}}, "p.vspkg"},
      {"edit_export", {{"projectId", p.id}, {"destPath", (disk / "film.mp4").string()}, {"height", 720}}, "", 64},
  };
  for (const auto& c : cases) {
    auto ran = on_full_disk(c.command, c.args, disk, c.kib);
    if (!ran) GTEST_SKIP() << "no tmpfs can be mounted here";
    const auto& [reply, left] = *ran;
    const std::string detail = reply.value("detail", "");
    EXPECT_NE(detail.find("No space left on device"), std::string::npos) << c.command << " " << reply.dump();
    if (!c.names.empty())
      EXPECT_NE(detail.find((disk / c.names).string() + ": "), std::string::npos) << c.command << " " << detail;
    EXPECT_EQ(detail.find(".vistora-"), std::string::npos) << c.command << " " << detail;
    EXPECT_TRUE(left.empty()) << c.command << " left " << left.front();
  }
}

// A short plain film fits the tool's buffers: the disk refuses it only when
// the tool finishes the file, which the tool reports but ends with 0 all the same.
TEST_F(FileDestinationsCall, AVideoExportTheDiskCutsAtItsEndFailsAndLeavesNothing) {
  make_video_timeline(3, 1, true);
  TempDir out;
  const fs::path disk = out.path() / "disk";
  const fs::path film = disk / "film.mp4";
  for (int kib : {8, 16, 32}) {
    auto ran = on_full_disk("edit_export", {{"projectId", p.id}, {"destPath", film.string()}, {"height", 720}}, disk, kib);
    if (!ran) GTEST_SKIP() << "no tmpfs can be mounted here";
    const auto& [reply, left] = *ran;
    const std::string detail = reply.is_object() ? reply.value("detail", "") : "";
    EXPECT_EQ(detail, "导出失败: " + film.string() + ": No space left on device") << kib << " " << reply.dump();
    EXPECT_TRUE(left.empty()) << kib << " left " << left.front();
  }
}

// The limit's signal would end the whole app mid-write, with no word and its
// temporary file left; a write past the limit fails like any other instead.
TEST_F(FileDestinationsCall, AFileSizeLimitNamesTheUsersFileAndLeavesNothing) {
  std::mt19937 noise(43);  // bytes that do not compress, for the package too
  std::string bytes(1 << 20, '\0');
  for (char& b : bytes) b = static_cast<char>(noise());
  write_file(media / p.take, bytes);
  write_file(media / p.other, bytes);
  TempDir out;
  const fs::path& dir = out.path();
  const struct {
    std::string command;
    Json args;
    std::string names;
  } cases[] = {
      {"save_take_file", {{"filePath", p.other}, {"destPath", (dir / "saved.mp4").string()}}, "saved.mp4"},
      {"export_takes", {{"episodeId", p.episode}, {"dir", dir.string()}}, "E01_S01_C01_take1.mp4"},
      {"export_fcpxml", {{"episodeId", p.episode}, {"dir", dir.string()}}, "E01_S01_C01.mp4"},
      {"project_export_package", {{"projectId", p.id}, {"destFile", (dir / "p.vspkg").string()}}, "p.vspkg"},
  };
  for (const auto& c : cases) {
    auto ran = run_process({"prlimit", "--fsize=262144", VISTORA_CALL_BIN, c.command, c.args.dump()},
                           {{"XDG_DATA_HOME", call.home.path().string()}, {"HOME", call.home.path().string()}});
    const Json reply = Json::parse(ran.out.substr(0, ran.out.find('\n')), nullptr, false);
    const std::string detail = reply.is_object() ? reply.value("detail", "") : "";
    EXPECT_EQ(ran.exit_code, 1) << c.command << " " << ran.out << ran.err;
    EXPECT_NE(detail.find((dir / c.names).string() + ": "), std::string::npos) << c.command << " " << ran.out;
    EXPECT_NE(detail.find("File too large"), std::string::npos) << c.command << " " << ran.out;
    EXPECT_TRUE(fs::is_empty(dir)) << c.command << " left " << file_names(dir).front();
  }
}

TEST_F(FileDestinationsCall, AFullDatabaseNamesItsFileAndSaysTheDiskIsFull) {
  // A copy of the data folder on a small disk, filled to all but a few pages;
  // then, with room again, the same folder opens and holds what it held.
  const fs::path disk = call.home.path() / "disk";
  fs::create_directories(disk);
  auto ran = in_mount_namespace(
      "mount -t tmpfs -o size=4m tmpfs \"$1\" && cp -a \"$data/.\" \"$1\" && mount --bind \"$1\" \"$data\" || exit 99; "
      "dd if=/dev/zero of=\"$1/filler\" bs=4k count=$(( $(stat -f -c %a \"$1\") - 24 )) 2>/dev/null; "
      "\"$call\" settings_set \"$2\"; echo; rm \"$1/filler\"; \"$call\" project_list",
      {disk.string(), Json({{"key", "model_llm"}, {"value", std::string(120000, 'x')}}).dump()});
  if (!ran) GTEST_SKIP() << "no tmpfs can be mounted here";
  std::istringstream lines(ran->out);
  std::string full, listed;
  std::getline(lines, full);
  while (listed.empty() && std::getline(lines, listed)) {}
  Json reply = Json::parse(full);
  EXPECT_EQ(reply["code"], "E_DB");
  EXPECT_EQ(reply["detail"], (call.data_dir() / "vistora.db").string() + ": No space left on device");
  EXPECT_EQ(Json::parse(listed)[0]["id"], p.id) << ran->out << ran->err;
}

TEST_F(FileDestinationsCall, TheDataFolderMountedElsewhereIsStillTheDataFolder) {
  const fs::path mount = call.home.path() / "elsewhere";
  fs::create_directories(mount);
  const fs::path data = call.data_dir();
  fs::create_directories(data / "staging");
  // The folder mounted at `mount` again, and a command writing through it.
  const struct {
    fs::path mounted;
    std::string command;
    Json args;
  } calls[] = {
      {data, "save_take_file", {{"filePath", p.other}, {"destPath", (mount / "vistora.db").string()}}},
      {data, "save_take_file", {{"filePath", p.other}, {"destPath", (mount / "media" / p.take).string()}}},
      {data, "project_export_package", {{"projectId", p.id}, {"destFile", (mount / "media" / "p.vspkg").string()}}},
      {data, "export_takes", {{"episodeId", p.episode}, {"dir", (mount / "media" / p.id).string()}}},
      {data, "export_srt", {{"episodeId", p.episode}, {"dir", mount.string()}}},
      {media, "save_take_file", {{"filePath", p.other}, {"destPath", (mount / p.take).string()}}},
      {media, "export_fcpxml", {{"episodeId", p.episode}, {"dir", (mount / p.id).string()}}},
      {media / p.id, "save_take_file", {{"filePath", p.other}, {"destPath", (mount / "take.mp4").string()}}},
      {media / p.id, "edit_export", {{"projectId", p.id}, {"destPath", (mount / "film.mp4").string()}, {"height", 720}}},
      {data / "staging", "project_export_package", {{"projectId", p.id}, {"destFile", (mount / "p.vspkg").string()}}},
  };
  for (const auto& [mounted, command, args] : calls) {
    auto ran = in_mount_namespace("mount --bind \"$2\" \"$1\" || exit 99; \"$call\" \"$3\" \"$4\"",
                                  {mount.string(), mounted.string(), command, args.dump()});
    if (!ran) GTEST_SKIP() << "no bind mount can be made here";
    EXPECT_EQ(ran->exit_code, 1) << command << " " << ran->out << ran->err;
    const Json reply = Json::parse(ran->out, nullptr, false);
    EXPECT_EQ(reply.is_object() ? reply.value("code", "") : "", "E_PARAM") << command << " " << mounted << " " << ran->out;
  }
  EXPECT_EQ(read_file(media / p.take), "the take's bytes");
  EXPECT_EQ(file_names(media / p.id), (std::vector<std::string>{"other.mp4", "take.mp4"}));
  for (const auto& name : file_names(call.data_dir())) EXPECT_FALSE(name.starts_with(".vistora-")) << name;
  auto listed = call({"project_list"});
  ASSERT_EQ(listed.exit_code, 0) << listed.err;
  EXPECT_EQ(Json::parse(listed.out).size(), 1u);
}

// An export that renders in several runs keeps them in its temporary folder:
// when that folder's disk is full, or the file-size limit is reached, the
// failure names the user's file and the reason, not the tool's own report.
TEST_F(FileDestinationsCall, AFullTemporaryFolderOrAFileSizeLimitNamesTheUsersFile) {
  make_video_timeline(4, 16);  // quarter-second clips: more than one run reads
  TempDir out;
  const fs::path dest = out.path() / "film.mp4";
  const Json args{{"projectId", p.id}, {"destPath", dest.string()}, {"height", 720}};
  auto full = on_full_disk("edit_export", args, out.path() / "tmp", 64, true);
  if (full) {
    EXPECT_EQ(full->first.value("detail", ""), "导出失败: " + dest.string() + ": No space left on device")
        << full->first.dump();
    EXPECT_TRUE(full->second.empty()) << "left " << full->second.front();
  }
  // The tool ended by the limit's signal, or told of it where the signal is ignored.
  for (const char* signal : {"", "trap '' XFSZ; "}) {
    auto ran = run_process({"sh", "-c", std::string(signal) + "exec prlimit --fsize=65536 \"$@\"", "sh",
                            VISTORA_CALL_BIN, "edit_export", args.dump()},
                           {{"XDG_DATA_HOME", call.home.path().string()}, {"HOME", call.home.path().string()}});
    const Json reply = Json::parse(ran.out.substr(0, ran.out.find('\n')), nullptr, false);
    EXPECT_EQ(reply.value("detail", ""), "导出失败: " + dest.string() + ": File too large") << signal << ran.out;
    EXPECT_EQ(file_names(out.path()), std::vector<std::string>{"tmp"}) << signal;
  }
  if (!full) GTEST_SKIP() << "no tmpfs can be mounted here";
}

}  // namespace
}  // namespace vistora
