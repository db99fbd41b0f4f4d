/*
 * Checks the episode commands for numbering, deletion, locking, unknown ids and partial updates.
 * The fixture makes one project, and create() adds episodes to it through the same command
 * interface the other calls use. Where a command's reply can't show the effect, the tests insert
 * or count rows by SQL. Two tests involve threads: one creates episodes in parallel, the other
 * deletes one while a second connection holds the database's write lock.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "support/app_fixture.hpp"

namespace vistora {
namespace {

class EpisodeCommands : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    project_id = ok("project_create", {{"input", {{"title", "P"}}}})["id"];
  }
  Json create() { return ok("episode_create", {{"projectId", project_id}}); }
  std::string project_id;
};

TEST_F(EpisodeCommands, CreateNumbersFromOneWithDefaults) {
  Json e = create();
  EXPECT_EQ(e["no"], 1);
  EXPECT_EQ(e["status"], "planning");
  EXPECT_EQ(e["shot_count"], 0);
  for (auto key : {"title", "logline", "script", "recap"}) EXPECT_TRUE(e[key].is_null()) << key;
  EXPECT_EQ(create()["no"], 2);
}

TEST_F(EpisodeCommands, DeletingKeepsTheNextNumberAboveTheHighest) {
  create();
  Json e2 = create();
  Json e3 = create();
  ok("episode_delete", {{"id", e2["id"]}});
  // The next number is the highest plus one. With 1 and 3 left this gives 4, neither the free 2
  // nor the row count plus one, which would clash with 3.
  EXPECT_EQ(create()["no"], 4);
  ok("episode_delete", {{"id", create()["id"]}});  // 5 goes again
  // Only existing rows matter: once 5 is deleted the highest is 4 again, so 5 is given out a
  // second time.
  EXPECT_EQ(create()["no"], 5);
  (void)e3;
}

TEST_F(EpisodeCommands, ConcurrentCreationsGetDistinctNumbers) {
  std::vector<std::future<Reply>> calls;
  // The async policy gives each call its own thread. The default policy could defer the calls and
  // run them one by one in get(), with no overlap to test.
  for (int i = 0; i < 6; ++i)
    calls.push_back(std::async(std::launch::async, [&] { return call("episode_create", {{"projectId", project_id}}); }));
  for (auto& c : calls) EXPECT_EQ(c.get().kind, Reply::Kind::Value);
  EXPECT_EQ(sql_int("SELECT COUNT(DISTINCT no) FROM episode"), 6);
  // Six distinct numbers with a highest of 6, counted from 1, leave no room for a gap.
  EXPECT_EQ(sql_int("SELECT MAX(no) FROM episode"), 6);
}

TEST_F(EpisodeCommands, DeleteRemovesShotsLinksAndTakesButKeepsTasks) {
  Json e = create();
  std::string eid = e["id"];
  sql_exec("INSERT INTO shot(id, episode_id, scene_no, shot_no, order_key) VALUES ('s1','" + eid + "',1,1,'000001')");
  sql_exec("INSERT INTO shot_asset(shot_id, asset_id, asset_version) VALUES ('s1','a',1)");
  sql_exec("INSERT INTO gen_task(id, kind, target_type, target_id, request, created_at, updated_at) "
           "VALUES ('g','video','shot','s1','{}',0,0)");
  sql_exec("INSERT INTO take(id, shot_id, task_id, file_path, created_at) VALUES ('t','s1','g','x.mp4',0)");
  EXPECT_EQ(ok("episode_get", {{"id", eid}})["shot_count"], 1);
  EXPECT_TRUE(ok("episode_delete", {{"id", eid}}).is_null());
  for (auto table : {"episode", "shot", "shot_asset", "take"})
    EXPECT_EQ(sql_int(std::string("SELECT COUNT(*) FROM ") + table), 0) << table;
  // The task row stays although the shot it targets is gone.
  EXPECT_EQ(sql_int("SELECT COUNT(*) FROM gen_task"), 1);
}

TEST_F(EpisodeCommands, DeleteWaitsForAnotherWriterInsteadOfFailing) {
  std::string eid = create()["id"];
  // A separate connection to the same database file, outside the app's own, so that its lock
  // really competes with the command.
  auto other = Conn::open((dir.path() / "data" / "vistora.db").string());
  ASSERT_TRUE(other.ok()) << other.error().detail;
  // IMMEDIATE takes the write lock at once; a plain BEGIN would take it only at the first write
  // and the delete would not have to wait.
  ASSERT_TRUE(other->exec("BEGIN IMMEDIATE").ok());
  // The other writer keeps the lock for a while, well inside the busy timeout.
  // Timed from before the holder starts: the delete cannot end before the
  // commit, so the wait measured covers the hold however the threads are scheduled.
  auto started = std::chrono::steady_clock::now();
  std::thread holder([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_TRUE(other->exec("COMMIT").ok());
  });
  Reply deleted = call("episode_delete", {{"id", eid}});
  auto waited = std::chrono::steady_clock::now() - started;
  // Joined before the checks, because destroying a thread that is still joinable ends the whole
  // process.
  holder.join();
  EXPECT_EQ(deleted.kind, Reply::Kind::Value) << deleted.value.dump();
  // The lock is held for at least 1500 ms; the lower bound of 1000 leaves a margin.
  EXPECT_GE(waited, std::chrono::milliseconds(1000));
  EXPECT_EQ(sql_int("SELECT COUNT(*) FROM episode"), 0);
}

TEST_F(EpisodeCommands, UnknownIdsAreNotFound) {
  Json not_found = {{"code", "E_NOT_FOUND"}, {"detail", "episode"}};
  EXPECT_EQ(fails("episode_get", {{"id", "x"}}), not_found);
  EXPECT_EQ(fails("episode_delete", {{"id", "x"}}), not_found);
  // Even an empty patch, which changes nothing, has to report the missing episode.
  EXPECT_EQ(fails("episode_update", {{"id", "x"}, {"patch", Json::object()}}), not_found);
  // An unknown project surfaces as a database error on creation, while listing its episodes just
  // gives an empty array.
  EXPECT_EQ(fails("episode_create", {{"projectId", "no-such-project"}})["code"], "E_DB");
  EXPECT_EQ(ok("episode_list", {{"projectId", "no-such-project"}}), Json::array());
}

TEST_F(EpisodeCommands, UpdateReplacesGivenFieldsOnly) {
  Json e = create();
  Json u = ok("episode_update", {{"id", e["id"]}, {"patch", {{"logline", "L"}, {"status", "scripted"}}}});
  EXPECT_EQ(u["logline"], "L");
  EXPECT_EQ(u["status"], "scripted");
  // A null in the patch counts as not given, so the logline stays "L". An empty string is a value
  // and replaces the null recap.
  Json kept = ok("episode_update", {{"id", e["id"]}, {"patch", {{"logline", nullptr}, {"recap", ""}}}});
  EXPECT_EQ(kept["logline"], "L");
  EXPECT_EQ(kept["recap"], "");
  Json list = ok("episode_list", {{"projectId", project_id}});
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["id"], e["id"]);
}

}  // namespace
}  // namespace vistora
