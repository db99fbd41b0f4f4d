/*
 * Checks the life of a shot row: numbering, listing, partial updates, deletion, persistence and
 * the usage events that changes send. Tests go through the commands and use raw SQL where they
 * need numbers, times or broken links that the commands would not produce. A shot's reply combines
 * its own row with linked assets, a take count and the status of its newest task, so several tests
 * fill those tables first and then read the list. The event test also signs in against fakecloud
 * and waits for background requests.
 */
#include <gtest/gtest.h>

#include <future>

#include "fakecloud/fake_cloud.hpp"
#include "fakecloud/fake_service.hpp"
#include "platform/memory_token_store.hpp"
#include "services/settings.hpp"
#include "support/app_fixture.hpp"

namespace vistora {
namespace {

class ShotCommands : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    std::string project_id = ok("project_create", {{"input", {{"title", "P"}}}})["id"];
    episode_id = ok("episode_create", {{"projectId", project_id}})["id"];
  }
  Json create(const Json& extra = Json::object()) {
    Json args = {{"episodeId", episode_id}};
    args.update(extra);
    return ok("shot_create", args);
  }
  // Writes the row directly so that a test can choose scene and shot numbers. The order key is a
  // placeholder that these tests do not read.
  void insert_shot(const std::string& id, int64_t scene, int64_t no) {
    sql_exec("INSERT INTO shot(id, episode_id, scene_no, shot_no, order_key) VALUES ('" + id + "','" + episode_id +
             "'," + std::to_string(scene) + "," + std::to_string(no) + ",'x')");
  }
  // created_at is the caller's choice and updated_at is fixed at 0, so the newest task is decided
  // by creation time alone.
  void insert_task(const std::string& id, const std::string& shot_id, const std::string& status, int64_t created) {
    sql_exec("INSERT INTO gen_task(id, kind, target_type, target_id, request, status, created_at, updated_at) "
             "VALUES ('" + id + "','video','shot','" + shot_id + "','{}','" + status + "'," + std::to_string(created) +
             ",0)");
  }
  std::string episode_id;
};

TEST_F(ShotCommands, FirstShotHasNumberOneAndTheDefaults) {
  Json s = create();
  Json expected = {{"id", s["id"]},
                   {"episode_id", episode_id},
                   {"scene_no", 1},
                   {"shot_no", 1},
                   {"order_key", "000001"},
                   {"duration_s", 10},
                   {"action_prompt", ""},
                   {"dialogue", nullptr},
                   {"gen_mode", "multimodal"},
                   {"selected_take_id", nullptr},
                   {"assets", Json::array()},
                   {"take_count", 0},
                   {"last_task_status", nullptr}};
  EXPECT_EQ(s, expected);
  // Comparing the dumps adds key order, which the comparison of values alone need not cover.
  EXPECT_EQ(s.dump(), expected.dump());  // key order too
}

TEST_F(ShotCommands, NextShotFollowsTheHighestNumberAndJoinsTheHighestScene) {
  // The highest shot number, 4, sits in scene 1, while the highest scene, 2, belongs to shot 2.
  // Expecting number 5 in scene 2 shows that the two maxima are taken separately.
  insert_shot("a", 1, 1);
  insert_shot("b", 2, 2);
  insert_shot("c", 1, 3);
  insert_shot("d", 1, 4);
  Json s = create();
  EXPECT_EQ(s["shot_no"], 5);
  EXPECT_EQ(s["scene_no"], 2);
  EXPECT_EQ(s["order_key"], "000005");
  // An explicit scene is used as given, and shot numbers keep counting across scenes, so the next
  // one is 6 and not 1.
  Json given = create({{"sceneNo", 7}});
  EXPECT_EQ(given["scene_no"], 7);
  EXPECT_EQ(given["shot_no"], 6);
}

TEST_F(ShotCommands, DeletedNumbersComeBackOnlyWhenHighest) {
  std::vector<std::string> ids;
  for (int i = 0; i < 4; ++i) ids.push_back(create()["id"]);
  // Deleting shot 4 leaves 3 as the highest, so 4 is given out again. Deleting shot 2 afterwards
  // leaves 4 as the highest, so the next number is 5 and the gap stays.
  ok("shot_delete", {{"id", ids[3]}});
  EXPECT_EQ(create()["shot_no"], 4);
  ok("shot_delete", {{"id", ids[1]}});
  EXPECT_EQ(create()["shot_no"], 5);
}

TEST_F(ShotCommands, OrderKeyIsSixDigitsUnlessTheNumberIsLonger) {
  struct Case {
    int64_t highest;
    const char* key;
  };
  // The key is the new number padded with zeros: 41 gives 42 and so 000042. From 999999 the next
  // number has seven digits and is written in full. A highest of 0 stands for an empty episode.
  for (auto [highest, key] : {Case{0, "000001"}, Case{41, "000042"}, Case{999'998, "999999"},
                              Case{999'999, "1000000"}}) {
    sql_exec("DELETE FROM shot");
    if (highest > 0) insert_shot("h", 1, highest);
    EXPECT_EQ(create()["order_key"], key) << highest;
  }
}

TEST_F(ShotCommands, ConcurrentCreationsGetDistinctNumbers) {
  std::vector<std::future<Reply>> calls;
  // The async policy starts each call on its own thread, so reading the highest number and
  // inserting the next have to hold up under overlap.
  for (int i = 0; i < 6; ++i)
    calls.push_back(std::async(std::launch::async, [&] { return call("shot_create", {{"episodeId", episode_id}}); }));
  for (auto& c : calls) EXPECT_EQ(c.get().kind, Reply::Kind::Value);
  // Six distinct numbers with a maximum of 6, counted from 1, mean that there are no duplicates
  // and no gaps.
  EXPECT_EQ(sql_int("SELECT COUNT(DISTINCT shot_no) FROM shot"), 6);
  EXPECT_EQ(sql_int("SELECT MAX(shot_no) FROM shot"), 6);
}

TEST_F(ShotCommands, ListSortsByOrderKeyAndIsEmptyForAnUnknownEpisode) {
  for (int i = 0; i < 3; ++i) create();
  // Shot 3 gets the lowest key, so it must come first although it was created last.
  sql_exec("UPDATE shot SET order_key='000000' WHERE shot_no=3");
  Json list = ok("shot_list", {{"episodeId", episode_id}});
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0]["shot_no"], 3);
  EXPECT_EQ(list[1]["shot_no"], 1);
  EXPECT_EQ(ok("shot_list", {{"episodeId", "nope"}}), Json::array());
}

TEST_F(ShotCommands, DetailListsCharactersThenScenesThenTheRestAndDropsDeletedAssets) {
  std::string shot = create()["id"];
  std::string pid = sql_text("SELECT project_id FROM episode");
  // Inserted as prop, scene, character and expected in reverse. Sorting by kind or id
  // alphabetically would put the prop before the scene, so the expected order needs an explicit
  // ranking.
  for (auto [id, kind] : {std::pair{"p", "prop"}, std::pair{"s", "scene"}, std::pair{"c", "character"}}) {
    sql_exec(std::string("INSERT INTO asset(id, project_id, kind, name, created_at, updated_at) VALUES ('") + id +
             "','" + pid + "','" + kind + "','" + id + "-name',0,0)");
    sql_exec(std::string("INSERT INTO shot_asset(shot_id, asset_id, asset_version) VALUES ('") + shot + "','" + id +
             "',1)");
  }
  // This link points at an asset with no row. It must be left out of the detail, which is why the
  // size below is 3 and not 4.
  sql_exec("INSERT INTO shot_asset(shot_id, asset_id, asset_version) VALUES ('" + shot + "','gone',1)");
  Json list = ok("shot_list", {{"episodeId", episode_id}});
  Json assets = list[0]["assets"];
  ASSERT_EQ(assets.size(), 3u);
  EXPECT_EQ(assets[0], Json({{"shot_id", shot}, {"asset_id", "c"}, {"asset_version", 1}, {"variant_key", nullptr},
                             {"name", "c-name"}, {"kind", "character"}}));
  EXPECT_EQ(assets[1]["kind"], "scene");
  EXPECT_EQ(assets[2]["kind"], "prop");
}

TEST_F(ShotCommands, DetailCountsTakesAndShowsTheNewestTaskStatus) {
  std::string shot = create()["id"];
  insert_task("old", shot, "succeeded", 1);
  insert_task("new", shot, "failed", 2);
  // This task is the newest of the three and carries the shot's id, but its target type is asset.
  // A query that matched on the id alone would report queued.
  sql_exec("INSERT INTO gen_task(id, kind, target_type, target_id, request, status, created_at, updated_at) "
           "VALUES ('other','image','asset','" + shot + "','{}','queued',3,0)");
  sql_exec("INSERT INTO take(id, shot_id, task_id, file_path, created_at) VALUES ('t','" + shot + "','old','x',0)");
  Json s = ok("shot_list", {{"episodeId", episode_id}})[0];
  EXPECT_EQ(s["take_count"], 1);
  EXPECT_EQ(s["last_task_status"], "failed");
}

TEST_F(ShotCommands, UpdateChangesOnlyTheGivenKeys) {
  std::string id = create()["id"];
  Json u = ok("shot_update", {{"id", id},
                              {"patch", {{"scene_no", 3}, {"duration_s", 6}, {"action_prompt", "runs"},
                                         {"dialogue", "hi"}, {"gen_mode", "t2v"}}}});
  EXPECT_EQ(u["scene_no"], 3);
  EXPECT_EQ(u["duration_s"], 6);
  EXPECT_EQ(u["action_prompt"], "runs");
  EXPECT_EQ(u["gen_mode"], "t2v");
  EXPECT_EQ(u["order_key"], "000001");
  // A null in the patch means leave unchanged, so the dialogue is still hi and the whole reply
  // equals the previous one. An empty patch behaves the same way.
  Json kept = ok("shot_update", {{"id", id}, {"patch", {{"dialogue", nullptr}}}});
  EXPECT_EQ(kept, u);
  EXPECT_EQ(ok("shot_update", {{"id", id}, {"patch", Json::object()}}), u);
  // An empty string is a real value and replaces the dialogue, unlike null.
  EXPECT_EQ(ok("shot_update", {{"id", id}, {"patch", {{"dialogue", ""}}}})["dialogue"], "");
  // A patch may also be an array, read by position in the order scene_no, duration_s,
  // action_prompt, dialogue, gen_mode. Here the second and fifth entries are set and the nulls
  // leave their fields alone.
  Json as_array = ok("shot_update", {{"id", id}, {"patch", {nullptr, 12, nullptr, nullptr, "i2v_firstframe"}}});
  EXPECT_EQ(as_array["duration_s"], 12);
  EXPECT_EQ(as_array["gen_mode"], "i2v_firstframe");
}

TEST_F(ShotCommands, BadArgumentsAreRejectedBeforeAnythingRuns) {
  std::string id = create()["id"];
  // Rejected differs from an error reply: the arguments do not fit their types, so the command
  // body is not reached. The duration read at the end is still the default of 10.
  for (Json patch : {Json{{"duration_s", 1.5}}, Json{{"scene_no", "2"}}, Json{{"action_prompt", 3}}}) {
    EXPECT_EQ(call("shot_update", {{"id", id}, {"patch", patch}}).kind, Reply::Kind::Rejected) << patch;
  }
  EXPECT_EQ(call("shot_create", {{"episodeId", episode_id}, {"sceneNo", 1.5}}).kind, Reply::Kind::Rejected);
  EXPECT_EQ(call("shot_create", Json::object()).kind, Reply::Kind::Rejected);
  EXPECT_EQ(sql_int("SELECT duration_s FROM shot"), 10);
}

TEST_F(ShotCommands, UnknownIds) {
  Json not_found = {{"code", "E_NOT_FOUND"}, {"detail", "shot"}};
  EXPECT_EQ(fails("shot_update", {{"id", "x"}, {"patch", Json::object()}}), not_found);
  // The episode is not looked up by name here; the insert fails in the database, so the code is
  // E_DB and no row is left.
  EXPECT_EQ(fails("shot_create", {{"episodeId", "no-such-episode"}})["code"], "E_DB");
  EXPECT_EQ(sql_int("SELECT COUNT(*) FROM shot"), 0);
  // Deleting an unknown shot succeeds with null, so repeating a delete does no harm.
  EXPECT_TRUE(ok("shot_delete", {{"id", "x"}}).is_null());
}

TEST_F(ShotCommands, DeleteRemovesTheShotItsPicksAndTakesButKeepsTasks) {
  std::string id = create()["id"];
  std::string other = create()["id"];
  insert_task("g", id, "succeeded", 1);
  // Both shots get the same set of rows, so a count of 1 per table afterwards shows that the
  // delete was limited to one shot. The remaining list confirms which one.
  for (auto shot : {id, other}) {
    sql_exec("INSERT INTO shot_asset(shot_id, asset_id, asset_version) VALUES ('" + shot + "','a',1)");
    sql_exec("INSERT INTO take(id, shot_id, task_id, file_path, created_at) VALUES ('t" + shot + "','" + shot +
             "','g','x',0)");
  }
  EXPECT_TRUE(ok("shot_delete", {{"id", id}}).is_null());
  for (auto table : {"shot", "shot_asset", "take"})
    EXPECT_EQ(sql_int(std::string("SELECT COUNT(*) FROM ") + table), 1) << table;
  // The task row outlives the shot it targeted, and the other shot's take still refers to it.
  EXPECT_EQ(sql_int("SELECT COUNT(*) FROM gen_task"), 1);
  Json list = ok("shot_list", {{"episodeId", episode_id}});
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["id"], other);
}

TEST_F(ShotCommands, ShotsSurviveARestart) {
  std::string id = create()["id"];
  ok("shot_update", {{"id", id}, {"patch", {{"action_prompt", "a"}}}});
  // The full list is saved before the restart, so the comparison covers each field of the reply
  // and not just the edited prompt.
  Json before = ok("shot_list", {{"episodeId", episode_id}});
  restart();
  EXPECT_EQ(ok("shot_list", {{"episodeId", episode_id}}), before);
}

TEST_F(ShotCommands, ChangesAreReportedAsUsageEvents) {
  fakecloud::FakeCloud cloud;
  auto tokens = std::make_shared<MemoryTokenStore>();
  auto pair = cloud.service().sign_in("director@example.com");
  ASSERT_TRUE(tokens->save({pair.access, pair.refresh}).ok());
  // The store is filled before the application gets it, so the commands below run as a signed-in
  // user.
  app->tokens = tokens;
  ASSERT_TRUE(setting_set(*app->state.pool, "server_base_url", cloud.base_url()).ok());

  std::string id = create({{"sceneNo", 2}})["id"];
  ok("shot_update", {{"id", id}, {"patch", {{"gen_mode", "t2v"}, {"dialogue", nullptr}, {"duration_s", 4}}}});
  ok("shot_update", {{"id", id}, {"patch", Json::object()}});
  ok("shot_delete", {{"id", id}});
  // Four commands must give four events. Delivery happens in the background, so the test waits up
  // to 20 seconds for the count before reading the requests.
  ASSERT_TRUE(cloud.wait_for_count("POST", "/v1/events", 4, std::chrono::seconds(20)));
  std::vector<std::string> sent;
  for (const auto& r : cloud.requests())
    if (r.path == "/v1/events") sent.push_back(r.body);
  std::sort(sent.begin(), sent.end());  // sent in the background, so in any order
  // Builds the body as text because bodies are compared exactly, key order included. content and
  // parent are inserted as raw JSON, so a caller passes quotes or null itself, while id and title
  // are quoted here.
  auto event = [](const std::string& content, bool deleted, const std::string& id, const std::string& parent,
                  const std::string& title, const std::string& type) {
    return R"({"events":[{"content":)" + content + R"(,"deleted":)" + (deleted ? "true" : "false") +
           R"(,"entity_id":")" + id + R"(","entity_type":"shot","parent_id":)" + parent + R"(,"title":")" + title +
           R"(","type":")" + type + R"("}]})";
  };
  // The title of the create event is 镜 followed by the shot number. The null dialogue is missing
  // from the update's content because it changed nothing, and the empty patch still sends an event
  // with empty content.
  std::vector<std::string> expected = {
      event(R"({"scene_no":2,"shot_no":1})", false, id, "\"" + episode_id + "\"", "镜1", "shot.create"),
      event("{}", true, id, "null", "", "shot.delete"),
      event("{}", false, id, "null", "", "shot.update"),
      event(R"({"duration_s":4,"gen_mode":"t2v"})", false, id, "null", "", "shot.update"),
  };
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(sent, expected);
}

}  // namespace
}  // namespace vistora
