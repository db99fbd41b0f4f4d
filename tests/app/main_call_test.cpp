// vistora-call as a process: how it reads its arguments, who owns the data
// folder, and when it works on generation tasks.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "app/data_folder_lock.hpp"
#include "db/sqlite.hpp"
#include "fakecloud/fake_cloud.hpp"
#include "support/deep_json.hpp"
#include "support/vistora_call.hpp"

namespace vistora {
namespace {

using namespace std::chrono_literals;

// Both argument strings nest arrays far beyond the limit of 128, at 65000 and 40000 levels, and
// must be refused with exit code 2 and one fixed line on standard output. The second case hides
// the depth in an extra field of an otherwise ordinary input that names a real project.
TEST(VistoraCallArguments, NestingBeyondTheLimitIsRefusedPlainly) {
  VistoraCall call;
  std::string project = Json::parse(call({"project_create", R"({"input":{"title":"P"}})"}).out)["id"];
  const struct {
    std::string command;
    std::string args;
  } cases[] = {
      {"project_list", "{\"includeArchived\":" + deep_json_array(65000) + "}"},
      {"asset_create", "{\"input\":{\"project_id\":\"" + project +
                           "\",\"kind\":\"prop\",\"name\":\"n\",\"desc_prompt\":\"d\",\"extra\":" +
                           deep_json_array(40000) + "}}"},
  };
  for (const auto& c : cases) {
    auto r = call({c.command, c.args});
    EXPECT_EQ(r.exit_code, 2) << c.command << r.err;
    EXPECT_EQ(r.out, "arguments are not JSON: JSON nested deeper than 128 levels\n") << c.command;
  }
  // The list for the same project is still empty, so the refused asset_create stored nothing
  // before it gave up.
  EXPECT_EQ(call({"asset_list", "{\"projectId\":\"" + project + "\"}"}).out, "[]\n");
}


// Counts rows straight from the database file, while no process owns it.
int64_t count_rows(const VistoraCall& call, const std::string& sql) {
  auto conn = Conn::open((call.data_dir() / "vistora.db").string());
  EXPECT_TRUE(conn.ok());
  auto st = conn->prepare(sql);
  EXPECT_TRUE(st.ok()) << sql;
  // A query that yields no row gives -1, which cannot be taken for a true count of 0.
  return st->step().value() ? st->int64(0) : -1;
}

// All thirty processes meet the same new folder. Each must either own it, exit 0 and print a count
// of 0, or be refused with exit code 3. More than one owner is allowed, because an early process
// may end and release the folder before a late one asks for it.
TEST(VistoraCallOwner, ThirtyFirstStartsAtOnceGiveOwnersInTurnAndRefuseTheRest) {
  VistoraCall call;
  std::vector<ProcessOutput> outs(30);
  std::vector<std::thread> starts;
  // The vector has its full size before the threads start, so the references stay valid. Each
  // thread writes only its own element and the results are read after the joins, so no lock is
  // needed.
  for (auto& out : outs) starts.emplace_back([&] { out = call({"task_count"}); });
  for (auto& t : starts) t.join();
  size_t owners = 0;
  for (const auto& out : outs) {
    // SQLite uses this wording when a table is created twice. It must not appear for owners or for
    // refused processes, even though they all start on a folder without a database.
    EXPECT_EQ(out.err.find("already exists"), std::string::npos) << out.err;
    if (out.exit_code == 0) {
      ++owners;
      EXPECT_EQ(out.out, "0\n");
      continue;
    }
    EXPECT_EQ(out.exit_code, 3) << out.err;
    EXPECT_NE(out.err.find(kDataFolderInUse), std::string::npos) << out.err;
  }
  EXPECT_GE(owners, 1u);
  EXPECT_EQ(count_rows(call, "SELECT COUNT(*) FROM gen_task"), 0);
}

TEST(VistoraCallOwner, WhileAnotherProcessOwnsTheFolderItExitsThreeAndChangesNothing) {
  VistoraCall call;
  // This first call creates the database, so the count at the end has a table to read.
  ASSERT_EQ(call({"task_count"}).exit_code, 0);
  // The test process takes the lock itself and so plays the other owner for the call that follows.
  auto held = DataFolderLock::take(call.data_dir());
  ASSERT_TRUE(held.ok());
  auto out = call({"settings_set", R"({"key":"concurrency","value":"4"})"});
  EXPECT_EQ(out.exit_code, 3);
  EXPECT_NE(out.err.find(kDataFolderInUse), std::string::npos) << out.err;
  EXPECT_EQ(out.out, "");
  // The lock is given back before the database is read, as count_rows expects a folder without an
  // owner. The count of 0 then shows that the refused call left no setting behind.
  held->reset();
  EXPECT_EQ(count_rows(call, "SELECT COUNT(*) FROM app_setting WHERE key='concurrency'"), 0);
}

// Signs in against `cloud` and leaves one shot's video task queued; the
// commands run without --wait, so nothing is submitted yet.
std::string queue_one_task(const VistoraCall& call, const fakecloud::FakeCloud& cloud) {
  // Runs one command and expects exit code 0. Output that is not JSON becomes a null value, while
  // the failed expectation prints the command with both of its output streams.
  auto run = [&](const std::string& command, const Json& args) {
    auto out = call({command, args.dump()});
    EXPECT_EQ(out.exit_code, 0) << command << ": " << out.out << out.err;
    auto value = json_parse(out.out);
    return value ? *value : Json();
  };
  // Each step is a process of its own, so it can build only on what earlier steps have stored. The
  // server address therefore comes before the sign-in, and each id feeds the next command, from
  // project to episode to shot.
  run("settings_set", {{"key", "server_base_url"}, {"value", cloud.base_url()}});
  run("auth_login", {{"email", "owner@example.com"}, {"password", "pw-123456"}});
  std::string project = run("project_create", {{"input", {{"title", "P"}}}})["id"];
  std::string episode = run("episode_create", {{"projectId", project}, {"title", "E"}})["id"];
  std::string shot = run("shot_create", {{"episodeId", episode}})["id"];
  run("shot_update", {{"id", shot}, {"patch", {{"action_prompt", "rain at the corner"}}}});
  Json task = run("shot_generate", {{"shotId", shot}});
  // An empty string means that no task was made; callers assert on it before they go on.
  return task.is_string() ? task.get<std::string>() : "";
}

// A submission the cloud answers as finished at once, so no poll waits.
fakecloud::Reply finished_at_once(fakecloud::FakeCloud& cloud) {
  // The reply's video_url points at this file, so the two are scripted together and the clip can
  // be fetched as soon as the job is reported as succeeded.
  cloud.script("GET", "/files/clip.mp4", fakecloud::Reply::pattern(10));
  return fakecloud::Reply::json(
      200, {{"id", "job-1"}, {"status", "succeeded"}, {"result", {{"video_url", cloud.base_url() + "/files/clip.mp4"}}}});
}

// The commands that follow sign in through the system's credential store, so
// they run only inside run_with_keyring.sh (the ctest run "one_owner_queue").
bool in_private_keyring() { return std::getenv("VISTORA_PRIVATE_KEYRING") != nullptr; }

TEST(VistoraCallQueue, WithoutWaitAQueuedTaskStaysQueuedForTheOwner) {
  if (!in_private_keyring()) GTEST_SKIP() << "needs run_with_keyring.sh";
  fakecloud::FakeCloud cloud;
  VistoraCall call;
  std::string task = queue_one_task(call, cloud);
  ASSERT_FALSE(task.empty());
  // A plain call owns the folder for a moment but must not work on the queue: the cloud sees no
  // job and the row keeps its queued status.
  EXPECT_EQ(call({"task_count"}).exit_code, 0);
  EXPECT_EQ(cloud.count("POST", "/v1/ai/jobs"), 0u);
  EXPECT_EQ(count_rows(call, "SELECT COUNT(*) FROM gen_task WHERE status='queued'"), 1);

  cloud.script("POST", "/v1/ai/jobs", finished_at_once(cloud));
  // The same command with --wait stays to work on the queue, so the job is posted once and the
  // task has succeeded by the time the process ends.
  auto waited = call({"--wait", "30", "task_count"});
  EXPECT_EQ(waited.exit_code, 0) << waited.err;
  EXPECT_EQ(cloud.count("POST", "/v1/ai/jobs"), 1u);
  EXPECT_EQ(count_rows(call, "SELECT COUNT(*) FROM gen_task WHERE status='succeeded'"), 1);
}

TEST(VistoraCallQueue, TwoWaitingCallsTogetherSubmitTheQueuedTaskOnce) {
  if (!in_private_keyring()) GTEST_SKIP() << "needs run_with_keyring.sh";
  fakecloud::FakeCloud cloud;
  VistoraCall call;
  ASSERT_FALSE(queue_one_task(call, cloud).empty());
  // The owner's submission is held until the other process has ended, so the
  // two surely overlap.
  cloud.script("POST", "/v1/ai/jobs", finished_at_once(cloud).held("submit"));

  std::mutex mu;
  std::condition_variable cv;
  int ended = 0;
  ProcessOutput outs[2];
  std::vector<std::thread> calls;
  for (auto& out : outs)
    calls.emplace_back([&] {
      auto got = call({"--wait", "30", "task_count"});
      // The call above runs outside the lock so that both processes can overlap. The lock covers
      // only the result and the counter that the main thread waits on.
      std::lock_guard lock(mu);
      out = got;
      ++ended;
      cv.notify_all();
    });
  {
    // This scope must end before the joins. The held process's thread still needs the mutex to
    // report its end, so joining while holding it would block forever.
    std::unique_lock lock(mu);
    // A timeout is only an expectation, so the test still opens the gate and joins. Leaving early
    // would destroy joinable threads, which terminates the program. A count of exactly 1 shows
    // that the refused process ended while the owner was still held at the gate.
    EXPECT_TRUE(cv.wait_for(lock, 60s, [&] { return ended > 0; }));
    EXPECT_EQ(ended, 1);
  }
  cloud.open_gate("submit");
  for (auto& t : calls) t.join();

  // Either thread may win the folder, so the exit codes are compared without regard to order: one
  // 0 and one 3.
  std::multiset<int> codes{outs[0].exit_code, outs[1].exit_code};
  EXPECT_EQ(codes, (std::multiset<int>{0, 3})) << outs[0].err << outs[1].err;
  const auto& refused = outs[0].exit_code == 3 ? outs[0] : outs[1];
  EXPECT_NE(refused.err.find(kDataFolderInUse), std::string::npos) << refused.err;
  EXPECT_EQ(cloud.count("POST", "/v1/ai/jobs"), 1u);
  // One take beside one submission shows that the result was also stored only once.
  EXPECT_EQ(count_rows(call, "SELECT COUNT(*) FROM take"), 1);
  EXPECT_EQ(count_rows(call, "SELECT COUNT(*) FROM gen_task WHERE status='succeeded'"), 1);
}

}  // namespace
}  // namespace vistora
