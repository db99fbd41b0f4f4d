/*
 * Covers linking assets to a shot and composing the generation prompt from those links.
 * shot_set_assets replaces the links of a shot as a unit and records the asset version current at
 * that moment; shot_compose_prompt later reads descriptions and pictures through them. The fixture
 * prepares a project with a style prompt, an episode and a shot, and the tests drive both commands
 * and then read the link table directly to see what was kept.
 */
#include <gtest/gtest.h>

#include "support/app_fixture.hpp"

namespace vistora {
namespace {

class ShotPromptCommands : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    project_id = ok("project_create", {{"input", {{"title", "P"}, {"style_prompt", "冷色调"}}}})["id"];
    episode_id = ok("episode_create", {{"projectId", project_id}})["id"];
    shot_id = ok("shot_create", {{"episodeId", episode_id}})["id"];
  }
  // Fields in extra are merged last, so a test can add ref_images or variant, or override a
  // default.
  std::string asset(const std::string& kind, const std::string& name, const std::string& desc,
                    const Json& extra = Json::object()) {
    Json input = {{"project_id", project_id}, {"kind", kind}, {"name", name}, {"desc_prompt", desc}};
    input.update(extra);
    return ok("asset_create", {{"input", input}})["id"];
  }
  Json set_assets(const Json& picks) { return ok("shot_set_assets", {{"shotId", shot_id}, {"picks", picks}}); }
  Json compose() { return ok("shot_compose_prompt", {{"shotId", shot_id}}); }
  // Gives one string per link, such as id@1, sorted by that text. Expectations that name two
  // assets therefore rely on the id created first sorting first.
  std::vector<std::string> linked() {
    std::vector<std::string> out;
    auto conn = app->state.pool->acquire();
    auto st = (*conn)->query("SELECT asset_id || '@' || asset_version FROM shot_asset WHERE shot_id=? ORDER BY 1",
                             shot_id);
    while (st->step().value()) out.push_back(st->text(0));
    return out;
  }
  static Json pick(const std::string& id) { return {{"asset_id", id}}; }

  std::string project_id, episode_id, shot_id;
};

TEST_F(ShotPromptCommands, PicksLockTheHeadVersionsAndReplaceEarlierLinks) {
  std::string a = asset("character", "A", "one");
  std::string b = asset("scene", "B", "street");
  Json detail = set_assets(Json::array({pick(a), {{"asset_id", b}, {"variant_key", "night"}}}));
  ASSERT_EQ(detail["assets"].size(), 2u);
  EXPECT_EQ(detail["assets"][1], (Json{{"shot_id", shot_id}, {"asset_id", b}, {"asset_version", 1},
                                       {"variant_key", "night"}, {"name", "B"}, {"kind", "scene"}}));

  // Editing the description moves the asset to version 2, but the existing link stays at 1.
  // Picking the asset again is what moves the link to 2.
  ok("asset_update", {{"id", a}, {"patch", {{"desc_prompt", "two"}}}});
  EXPECT_EQ(linked(), (std::vector<std::string>{a + "@1", b + "@1"}));
  set_assets(Json::array({pick(a)}));
  EXPECT_EQ(linked(), (std::vector<std::string>{a + "@2"}));
  // An empty list of picks is valid and removes the links.
  EXPECT_TRUE(set_assets(Json::array())["assets"].empty());
  EXPECT_TRUE(linked().empty());
}

TEST_F(ShotPromptCommands, AFailingPickRollsBackAndKeepsTheEarlierLinks) {
  std::string a = asset("character", "A", "one");
  std::string b = asset("prop", "B", "cup");
  set_assets(Json::array({pick(a)}));
  struct Case {
    const char* what;
    Json picks;
    Json error;
  };
  // Both lists start with a valid pick of b. Without a rollback the link to a would be gone and b
  // would be left in its place.
  for (const auto& c : std::vector<Case>{
           {"the same asset twice", Json::array({pick(b), pick(b)}), {{"code", "E_DB"}}},
           {"an unknown asset", Json::array({pick(b), pick("nope")}), {{"code", "E_NOT_FOUND"}, {"detail", "row not found"}}},
       }) {
    Json err = fails("shot_set_assets", {{"shotId", shot_id}, {"picks", c.picks}});
    EXPECT_EQ(err["code"], c.error["code"]) << c.what;
    // The duplicate case lists no detail, so only its code is compared and the database's own
    // wording is left open.
    if (c.error.contains("detail")) {
      EXPECT_EQ(err["detail"], c.error["detail"]) << c.what;
    }
    EXPECT_EQ(linked(), (std::vector<std::string>{a + "@1"})) << c.what;
  }
}

TEST_F(ShotPromptCommands, AnAssetOfAnotherProjectIsRefusedAndTheEarlierLinksStay) {
  std::string a = asset("character", "A", "one");
  set_assets(Json::array({pick(a)}));
  std::string other_project = ok("project_create", {{"input", {{"title", "Q"}}}})["id"];
  std::string theirs = ok("asset_create", {{"input", {{"project_id", other_project}, {"kind", "character"},
                                                      {"name", "Stranger"}, {"desc_prompt", "x"}}}})["id"];
  // The valid pick comes first here as well, so the unchanged link below shows that nothing of the
  // refused list was applied.
  EXPECT_EQ(fails("shot_set_assets", {{"shotId", shot_id}, {"picks", Json::array({pick(a), pick(theirs)})}}),
            (Json{{"code", "E_PARAM"}, {"detail", "asset " + theirs + " belongs to another project"}}));
  EXPECT_EQ(linked(), (std::vector<std::string>{a + "@1"}));
  EXPECT_EQ(compose()["text"].get<std::string>().find("Stranger"), std::string::npos);
}

TEST_F(ShotPromptCommands, AnUnknownShotFailsOnItsLinkOrOnTheReload) {
  std::string a = asset("character", "A", "one");
  // With a pick, inserting the link for the unknown shot fails in the database. With no picks
  // there is nothing to insert, so the failure comes later, when the shot is loaded for the reply.
  EXPECT_EQ(fails("shot_set_assets", {{"shotId", "nope"}, {"picks", Json::array({pick(a)})}})["code"], "E_DB");
  EXPECT_EQ(fails("shot_set_assets", {{"shotId", "nope"}, {"picks", Json::array()}}),
            (Json{{"code", "E_NOT_FOUND"}, {"detail", "shot"}}));
  EXPECT_EQ(sql_int("SELECT COUNT(*) FROM shot_asset"), 0);
}

TEST_F(ShotPromptCommands, ComposesFromTheLockedVersionInAscendingAssetIdOrder) {
  std::string first = asset("character", "甲", "old", {{"ref_images", {{{"path", "p/first.png"}}}}});
  std::string second = asset("character", "乙", "second", {{"ref_images", {{{"path", "p/second.png"}}}}});
  std::string scene = asset("scene", "街", "old street", {{"variant", {{"night", "夜晚"}}}});
  // Written in reverse order; composition still visits them by id.
  set_assets(Json::array({{{"asset_id", scene}, {"variant_key", "night"}}, pick(second), pick(first)}));
  // The edit comes after linking and changes both name and description. Composition takes the name
  // from the current asset but the description from the locked version, hence 角色甲甲: old in the
  // expected text.
  ok("asset_update", {{"id", first}, {"patch", {{"name", "甲甲"}, {"desc_prompt", "new"}}}});
  ok("shot_update", {{"id", shot_id}, {"patch", {{"action_prompt", "走"}}}});

  Json p = compose();
  // The variant key night selects 夜晚, which is appended to the scene's description. Two characters
  // share one section, separated by a semicolon.
  EXPECT_EQ(p["text"], "[风格] 冷色调\n[角色] 角色甲甲: old; 角色乙: second\n[画面] 走\n[场景] old street 夜晚");
  EXPECT_EQ(p["ref_limit"], 4);
  EXPECT_EQ(p["ref_images"][0]["path"], "p/first.png");
  EXPECT_EQ(p["ref_images"][0]["asset_name"], "甲甲");
  EXPECT_EQ(p["truncated"], Json::array());
  // Key order is part of the reply, so text has to come first.
  EXPECT_EQ(p.begin().key(), "text");
}

TEST_F(ShotPromptCommands, TheLimitComesFromTheSetting) {
  // Three assets with one picture each give three candidates, so the number truncated is 3 minus
  // the limit, and never below zero.
  for (int i = 0; i < 3; ++i)
    asset("character", "C" + std::to_string(i), "", {{"ref_images", {{{"path", std::to_string(i) + ".png"}}}}});
  Json picks = Json::array();
  for (const auto& row : ok("asset_list", {{"projectId", project_id}})) picks.push_back(pick(row["id"]));
  set_assets(picks);
  struct Case {
    const char* setting;
    int64_t limit;
    size_t truncated;
  };
  // A limit of 0 is raised to 1, which drops two of the three pictures. A leading plus sign is
  // accepted, so +2 drops one. Neither abc nor a 3 with a leading space is accepted as a number;
  // both fall back to 4, and nothing is dropped.
  for (auto [setting, limit, truncated] : {Case{"0", 1, 2}, Case{"+2", 2, 1}, Case{"abc", 4, 0}, Case{" 3", 4, 0}}) {
    ok("settings_set", {{"key", "video_ref_limit"}, {"value", setting}});
    Json p = compose();
    EXPECT_EQ(p["ref_limit"], limit) << setting;
    EXPECT_EQ(p["truncated"].size(), truncated) << setting;
  }
}

TEST_F(ShotPromptCommands, ComposeNeedsTheShotItsEpisodeAndItsProject) {
  EXPECT_EQ(fails("shot_compose_prompt", {{"shotId", "nope"}}), (Json{{"code", "E_NOT_FOUND"}, {"detail", "shot"}}));
  // Turning foreign keys off keeps the shot alive without its episode, so the failure comes from
  // the second lookup and has a different detail from the unknown shot above.
  sql_exec("PRAGMA foreign_keys=OFF; DELETE FROM episode; PRAGMA foreign_keys=ON");
  EXPECT_EQ(fails("shot_compose_prompt", {{"shotId", shot_id}}),
            (Json{{"code", "E_NOT_FOUND"}, {"detail", "row not found"}}));
}

}  // namespace
}  // namespace vistora
