// Every command that writes where its caller says: the data folder is out of
// reach, a destination holds the earlier file or the whole new one, special
// files are refused at once, and a killed process's leftovers go at the next start.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <functional>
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
  }
  EXPECT_FALSE(fs::exists(app->state.media_dir / p.id / "upload"));
  refused_quickly("export_srt", args("export_srt", out.string()));
  for (const auto& command : kFileCommands) {
    refused_quickly(command, args(command, (out / "pipe").string()));
    refused_quickly(command, args(command, out.string()));
  }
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
  // badly) and lays it on the timeline.
  void make_video_timeline(int seconds) {
    auto made = run_process({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                             "testsrc=s=320x240:r=25:d=" + std::to_string(seconds) + ",noise=alls=60:allf=t",
                             "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", (media / p.take).string()});
    ASSERT_EQ(made.exit_code, 0) << made.err;
    Json clip = {{"take_id", "k"}, {"track", 0},           {"start_s", 0},           {"in_s", 0},
                 {"out_s", seconds}, {"duration_s", seconds}, {"transition", "none"}, {"transition_dur", 0.5}};
    auto saved = call({"edit_save", Json({{"projectId", p.id}, {"clips", Json::array({clip})},
                                          {"tracks", Json::array()}}).dump()});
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

  // Runs `vistora-call` with `folder` on a tmpfs of `kib` KiB; answers its
  // reply and what it left on that disk. Nothing when no tmpfs can be mounted here.
  std::optional<std::pair<Json, std::vector<std::string>>> on_full_disk(const std::string& command,
                                                                        const Json& args, const fs::path& folder,
                                                                        int kib) {
    fs::create_directories(folder);
    auto ran = run_process(
        {"unshare", "-rm", "sh", "-c",
         "mount -t tmpfs -o size=" + std::to_string(kib) + "k tmpfs \"$1\" || exit 99; shift; "
         "\"$@\"; echo; echo '--left'; ls -A \"$0\"", folder.string(), folder.string(), VISTORA_CALL_BIN, command,
         args.dump()},
        {{"XDG_DATA_HOME", call.home.path().string()}, {"HOME", call.home.path().string()}});
    if (ran.exit_code == 99 || ran.out.find("--left") == std::string::npos) return std::nullopt;
    const auto mark = ran.out.find("\n--left\n");
    Json reply = Json::parse(ran.out.substr(0, ran.out.find('\n')));
    std::vector<std::string> left;
    std::istringstream rest(ran.out.substr(mark + 8));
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

TEST_F(FileDestinationsCall, AKilledTakeExportKeepsTheEarlierFileAndItsLeftoverGoesAtTheNextStart) {
  {
    std::ofstream(media / p.take, std::ios::binary | std::ios::trunc) << "";
    fs::resize_file(media / p.take, 256ull << 20);
  }
  TempDir out;
  write_file(out.path() / "E01_S01_C01_take1.mp4", "the earlier copy");
  write_file(media / p.id / "upload" / "half.mp4.part", "a killed import's");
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
  } cases[] = {
      {"save_take_file", {{"filePath", p.other}, {"destPath", (disk / "saved.mp4").string()}}},
      {"export_takes", {{"episodeId", p.episode}, {"dir", disk.string()}}},
      {"project_export_package", {{"projectId", p.id}, {"destFile", (disk / "p.vspkg").string()}}},
      {"edit_export", {{"projectId", p.id}, {"destPath", (disk / "film.mp4").string()}, {"height", 720}}},
  };
  for (const auto& c : cases) {
    auto ran = on_full_disk(c.command, c.args, disk, c.command == "edit_export" ? 64 : 256);
    if (!ran) GTEST_SKIP() << "no tmpfs can be mounted here";
    const auto& [reply, left] = *ran;
    EXPECT_NE(reply.value("detail", "").find("No space left on device"), std::string::npos)
        << c.command << " " << reply.dump();
    EXPECT_TRUE(left.empty()) << c.command << " left " << left.front();
  }
}

}  // namespace
}  // namespace vistora
