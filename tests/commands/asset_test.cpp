/*
 * Checks the asset commands from creation to deletion, against a real database and with no cloud.
 * An asset is a row of its own fields, such as name and extra, plus numbered version rows holding
 * the prompts, reference list and variant. Much of what follows turns on that split: patches to
 * row fields change the row, while patches to version fields add a version copied from the head.
 * Tests send commands through the fixture and use direct SQL to set times, plant odd content or
 * count rows the replies do not show.
 */
#include <gtest/gtest.h>

#include <future>

#include "support/app_fixture.hpp"
#include "support/deep_json.hpp"

namespace vistora {
namespace {

// Each test starts with an empty project. The episode is made only when a test first links shots
// to an asset.
class AssetCommands : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    project_id = ok("project_create", {{"input", {{"title", "P"}}}})["id"];
  }
  // The given keys replace or extend the defaults at the top level, so {"kind": "scene"} still
  // yields a "Hero" described as "tall". It expects success; tests of refusals build their input
  // themselves.
  Json create(Json input = Json::object()) {
    Json full = {{"project_id", project_id}, {"kind", "character"}, {"name", "Hero"}, {"desc_prompt", "tall"}};
    full.update(input);
    return ok("asset_create", {{"input", full}});
  }
  Json update(const Json& id, const Json& patch) { return ok("asset_update", {{"id", id}, {"patch", patch}}); }
  int64_t version_count() { return sql_int("SELECT COUNT(*) FROM asset_version"); }
  // Writes the rows by SQL and pins version 1 of the asset, whatever its head is. next_shot goes
  // on counting between calls, so shot ids never repeat within a test.
  void link_to_new_shots(const std::string& asset_id, int shots) {
    if (episode_id.empty()) episode_id = ok("episode_create", {{"projectId", project_id}})["id"];
    for (int i = 0; i < shots; ++i) {
      std::string shot = "s" + std::to_string(next_shot++);
      sql_exec("INSERT INTO shot(id, episode_id, scene_no, shot_no, order_key) VALUES ('" + shot + "','" +
               episode_id + "',1,1,'000001')");
      sql_exec("INSERT INTO shot_asset(shot_id, asset_id, asset_version) VALUES ('" + shot + "','" + asset_id +
               "',1)");
    }
  }
  std::string project_id;
  std::string episode_id;
  int next_shot = 1;
};

TEST_F(AssetCommands, CreateStoresTheFirstVersionWithDefaults) {
  // U+3000 is the ideographic space; trimming has to remove it as well as plain spaces and tabs.
  Json a = create({{"name", " \u3000Hero\t"}});
  EXPECT_EQ(a["name"], "Hero");
  EXPECT_EQ(a["head_version"], 1);
  EXPECT_EQ(a["ref_count"], 0);
  EXPECT_EQ(a["ref_images"], "[]");
  EXPECT_EQ(a["desc_prompt"], "tall");
  for (auto key : {"name_en", "extra", "persona_prompt", "variant"}) EXPECT_TRUE(a[key].is_null()) << key;
  EXPECT_EQ(a["created_at"], a["updated_at"]);
  // The column must be a true NULL and not an empty text, which a read as text might not tell
  // apart.
  EXPECT_EQ(sql_text("SELECT note IS NULL FROM asset_version WHERE version = 1"), "1");
}

// Callers pass real JSON, but the reply holds text. Sorted keys give equal objects equal text, so
// {"b":1,"a":2} is stored as {"a":2,"b":1}.
TEST_F(AssetCommands, CreateStoresJsonValuesAsCompactTextWithSortedKeys) {
  Json a = create({{"extra", {{"b", 1}, {"a", 2}}}, {"variant", {{"night", "dark"}}}, {"ref_images", Json::array()}});
  EXPECT_EQ(a["extra"], R"({"a":2,"b":1})");
  EXPECT_EQ(a["variant"], R"({"night":"dark"})");
  EXPECT_EQ(a["ref_images"], "[]");
}

// Kinds match exactly, so "Character" is refused. In the third case both fields are bad and the
// answer names the kind, which fixes the order of the checks. A name made only of blanks, U+3000
// included, counts as missing.
TEST_F(AssetCommands, CreateRefusesAnUnknownKindBeforeABlankName) {
  struct Case {
    const char* kind;
    const char* name;
    const char* detail;
  };
  for (auto c : {Case{"Character", "Hero", "kind must be character|scene|prop|voice"},
                 Case{"villain", "Hero", "kind must be character|scene|prop|voice"},
                 Case{"", " ", "kind must be character|scene|prop|voice"},
                 Case{"prop", " \u3000 ", "name is required"}}) {
    Json input = {{"project_id", project_id}, {"kind", c.kind}, {"name", c.name}, {"desc_prompt", ""}};
    EXPECT_EQ(fails("asset_create", {{"input", input}}), (Json{{"code", "E_PARAM"}, {"detail", c.detail}}))
        << c.kind;
  }
  EXPECT_EQ(sql_int("SELECT COUNT(*) FROM asset"), 0);
}

// The project is not checked by name here: the failure comes back as a database error. Neither the
// asset nor its first version may remain.
TEST_F(AssetCommands, CreateForAnUnknownProjectLeavesNothing) {
  Json input = {{"project_id", "nope"}, {"kind", "scene"}, {"name", "Inn"}, {"desc_prompt", ""}};
  EXPECT_EQ(fails("asset_create", {{"input", input}})["code"], "E_DB");
  EXPECT_EQ(sql_int("SELECT COUNT(*) FROM asset"), 0);
  EXPECT_EQ(version_count(), 0);
}

// Six patches that must stay at version 1. An empty name is accepted here although creation
// refuses it, a note alone is dropped, and null for a version field counts as not given.
TEST_F(AssetCommands, PatchesOfRowFieldsMakeNoVersion) {
  Json id = create({{"extra", {{"age", 30}}}})["id"];
  for (Json patch : {Json{{"name", ""}}, Json{{"name_en", "H"}}, Json{{"extra", {{"age", 31}}}},
                     Json{{"note", "lost"}}, Json::object(),
                     Json{{"desc_prompt", nullptr}, {"persona_prompt", nullptr}, {"variant", nullptr}}}) {
    // Sets the stamp to 0 so that any fresh time is visible, without waiting for the clock to
    // move. Even an empty patch renews it.
    sql_exec("UPDATE asset SET updated_at = 0");
    Json a = update(id, patch);
    EXPECT_EQ(a["head_version"], 1) << patch;
    EXPECT_NE(a["updated_at"], 0) << patch;
  }
  Json a = ok("asset_get", {{"id", id}});
  EXPECT_EQ(a["name"], "");
  EXPECT_EQ(a["name_en"], "H");
  EXPECT_EQ(a["extra"], R"({"age":31})");
  EXPECT_EQ(version_count(), 1);
  EXPECT_EQ(sql_text("SELECT COUNT(*) FROM asset_version WHERE note = 'lost'"), "0");
}

// One patch may touch both sides: the name changes on the row while the description goes into
// version 2. Fields that were not given are copied from version 1, but its note is not, since a
// note belongs to the one change it describes.
TEST_F(AssetCommands, ADescriptionPatchMakesTheNextVersionFromTheHead) {
  Json id = create({{"persona_prompt", "brave"}, {"variant", {{"k", "v"}}}, {"ref_images", Json::parse(R"([{"path":"x"}])")},
                    {"note", "first"}})["id"];
  Json a = update(id, {{"desc_prompt", "taller"}, {"name", "Hero II"}});
  EXPECT_EQ(a["head_version"], 2);
  EXPECT_EQ(a["name"], "Hero II");
  Json versions = ok("asset_get", {{"id", id}})["versions"];
  ASSERT_EQ(versions.size(), 2u);
  // Versions are listed newest first, so index 0 is the head.
  EXPECT_EQ(versions[0]["version"], 2);
  EXPECT_EQ(versions[0]["desc_prompt"], "taller");
  for (auto key : {"persona_prompt", "ref_images", "variant"}) EXPECT_EQ(versions[0][key], versions[1][key]) << key;
  EXPECT_TRUE(versions[0]["note"].is_null());
  EXPECT_EQ(versions[1]["desc_prompt"], "tall");
  EXPECT_EQ(versions[1]["note"], "first");
}

// Values are never merged: the variant {"a":1} patched with {"b":2} ends as {"b":2}. Three patches
// after creation bring the head to 4.
TEST_F(AssetCommands, EachVersionFieldReplacesItsValueWhole) {
  Json id = create({{"ref_images", Json::parse(R"([{"path":"x"}])")}, {"variant", {{"a", 1}}}})["id"];
  Json a = update(id, {{"ref_images", Json::array()}, {"note", "clear refs"}});
  EXPECT_EQ(a["ref_images"], "[]");
  a = update(id, {{"variant", {{"b", 2}}}});
  EXPECT_EQ(a["variant"], R"({"b":2})");
  a = update(id, {{"persona_prompt", "calm"}});
  EXPECT_EQ(a["persona_prompt"], "calm");
  EXPECT_EQ(a["head_version"], 4);
  EXPECT_EQ(sql_text("SELECT note FROM asset_version WHERE version = 2"), "clear refs");
}

// The first two cases are texts that look like arrays, the first being the very text a reply
// returns. They are refused as well, so a caller has to parse the list before sending it back.
TEST_F(AssetCommands, AReferenceListThatIsNotAnArrayIsRefusedAndChangesNothing) {
  const std::string stored = R"([{"path":"x","primary":true,"view":null},{"path":"y","primary":false,"view":null}])";
  Json refs = Json::parse(stored);
  Json id = create({{"ref_images", refs}})["id"];
  sql_exec("UPDATE asset SET updated_at = 0");
  for (Json given : {Json(json_dump(refs)), Json("[]"), Json{{"path", "x"}}, Json(3), Json(true)}) {
    // The valid name in the same patch must not get through either: a refused patch is refused
    // whole.
    EXPECT_EQ(fails("asset_update", {{"id", id}, {"patch", {{"ref_images", given}, {"name", "Renamed"}}}}),
              (Json{{"code", "E_PARAM"}, {"detail", "ref_images must be an array"}}))
        << given;
  }
  Json a = ok("asset_get", {{"id", id}});
  EXPECT_EQ(a["head_version"], 1);
  EXPECT_EQ(a["name"], "Hero");
  // Still the 0 set above, so the refusal did not touch the row at all.
  EXPECT_EQ(a["updated_at"], 0);
  EXPECT_EQ(a["ref_images"], stored);
  EXPECT_EQ(version_count(), 1);
}

// Six updates on top of version 1 must give 7. Two threads that read the same head would try to
// write the same next number. The final description depends on timing and is not checked.
TEST_F(AssetCommands, ConcurrentUpdatesEachMakeTheirOwnVersion) {
  Json id = create()["id"];
  std::vector<std::future<Reply>> calls;
  for (int i = 0; i < 6; ++i)
    calls.push_back(std::async(std::launch::async, [&, i] {
      return call("asset_update", {{"id", id}, {"patch", {{"desc_prompt", std::to_string(i)}}}});
    }));
  for (auto& c : calls) EXPECT_EQ(c.get().kind, Reply::Kind::Value);
  EXPECT_EQ(ok("asset_get", {{"id", id}})["head_version"], 7);
  EXPECT_EQ(version_count(), 7);
}

TEST_F(AssetCommands, ListFiltersByKindOldestFirst) {
  std::string hero = create()["id"];
  std::string inn = create({{"kind", "scene"}, {"name", "Inn"}})["id"];
  std::string road = create({{"kind", "scene"}, {"name", "Road"}})["id"];
  // Fixed times turn the creation order around: Road, made last, gets 2 and Inn gets 3, so Road
  // must come first.
  sql_exec("UPDATE asset SET created_at = 3 WHERE id = '" + inn + "'");
  sql_exec("UPDATE asset SET created_at = 2 WHERE id = '" + road + "'");
  auto ids = [&](const Json& args) {
    std::vector<std::string> out;
    for (const auto& a : ok("asset_list", args)) out.push_back(a["id"]);
    return out;
  };
  EXPECT_EQ(ids({{"projectId", project_id}, {"kind", "scene"}}), (std::vector<std::string>{road, inn}));
  EXPECT_EQ(ids({{"projectId", project_id}, {"kind", nullptr}}).size(), 3u);
  // Null means no filter, while an empty kind is a filter that matches no asset.
  EXPECT_TRUE(ids({{"projectId", project_id}, {"kind", ""}}).empty());
  EXPECT_TRUE(ids({{"projectId", "nope"}}).empty());
  (void)hero;
}

// Reading and updating need the asset to exist. Deletion does not: an unknown id has no shots, so
// it is deletable and deleting it succeeds with null.
TEST_F(AssetCommands, UnknownIdsAreNotFound) {
  Json not_found = {{"code", "E_NOT_FOUND"}, {"detail", "asset"}};
  EXPECT_EQ(fails("asset_get", {{"id", "x"}}), not_found);
  EXPECT_EQ(fails("asset_update", {{"id", "x"}, {"patch", {{"desc_prompt", "d"}}}}), not_found);
  EXPECT_EQ(ok("asset_delete_check", {{"id", "x"}}), (Json{{"ref_count", 0}, {"deletable", true}}));
  EXPECT_TRUE(ok("asset_delete", {{"id", "x"}}).is_null());
  EXPECT_EQ(version_count(), 0);
}

// The links point to version 1 while the head is 2, and they still block deletion, because use is
// counted for the asset and not for a version. The error detail carries the count as text.
TEST_F(AssetCommands, DeleteIsRefusedWhileShotsPickTheAsset) {
  std::string id = create()["id"];
  update(id, {{"desc_prompt", "v2"}});
  link_to_new_shots(id, 2);
  EXPECT_EQ(ok("asset_get", {{"id", id}})["ref_count"], 2);
  EXPECT_EQ(ok("asset_delete_check", {{"id", id}}), (Json{{"ref_count", 2}, {"deletable", false}}));
  EXPECT_EQ(fails("asset_delete", {{"id", id}}),
            (Json{{"code", "E_ASSET_IN_USE"}, {"detail", "2"}}));
  EXPECT_EQ(version_count(), 2);

  sql_exec("DELETE FROM shot_asset");
  // With the links gone, deletion takes both versions along with the asset row.
  EXPECT_TRUE(ok("asset_delete", {{"id", id}}).is_null());
  EXPECT_EQ(sql_int("SELECT COUNT(*) FROM asset"), 0);
  EXPECT_EQ(version_count(), 0);
}

// 65000 nested arrays are more than the app will parse. Such content is handed out as the stored
// text, the list still works, and a rename leaves it untouched.
TEST_F(AssetCommands, StoredJsonTooDeepToReadIsKeptAsTextAndHarmsNothing) {
  std::string id = create()["id"];
  std::string deep = deep_json_array(65000);
  sql_exec("UPDATE asset SET extra = '" + deep + "'");
  sql_exec("UPDATE asset_version SET ref_images = '" + deep + "', variant = '" + deep + "'");
  Json a = ok("asset_get", {{"id", id}});
  EXPECT_EQ(a["extra"], deep);
  EXPECT_EQ(a["ref_count"], 0);
  EXPECT_EQ(ok("asset_list", {{"projectId", project_id}}).size(), 1u);
  EXPECT_EQ(update(id, {{"name", "Heroine"}})["extra"], deep);
  // A value that can be read, here 50 levels deep, replaces the unreadable one, so the asset is
  // not stuck with it.
  update(id, {{"extra", *json_parse(deep_json_array(50))}});
  EXPECT_EQ(ok("asset_get", {{"id", id}})["extra"], deep_json_array(50));
}

// Compares the whole reply, versions included, so anything held only in memory would show up as a
// difference.
TEST_F(AssetCommands, VersionsSurviveARestart) {
  std::string id = create()["id"];
  update(id, {{"desc_prompt", "v2"}});
  Json before = ok("asset_get", {{"id", id}});
  restart();
  EXPECT_EQ(ok("asset_get", {{"id", id}}), before);
}

}  // namespace
}  // namespace vistora
