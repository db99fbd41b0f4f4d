/*
 * Checks the commands that add, remove and mark an asset's reference pictures, run through the app
 * against a fake cloud inside the test. The fixture stores the fake's address, a token pair, a
 * project, an asset and an image task, in that order, since later rows need the ids of earlier
 * ones. Tests then send commands and judge them three ways: by the reply, by the version rows read
 * back from the database, and by the uploads the fake logged. The list is stored as JSON text on a
 * version, so a successful change shows up as a new head version rather than an edited row.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <future>

#include "fakecloud/fake_cloud.hpp"
#include "fakecloud/fake_service.hpp"
#include "services/settings.hpp"
#include "support/app_fixture.hpp"

namespace vistora {
namespace {

// Compared after Json::parse, so key order and spacing in this text do not matter.
constexpr const char* kLimit = R"({"code":"E_REF_LIMIT","detail":"max 9 reference images"})";

// Each test starts with one asset at version 1 whose list is "[]", and with the app already signed
// in.
class AssetRefCommands : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    ASSERT_TRUE(setting_set(*app->state.pool, "server_base_url", fake.base_url()).ok());
    auto pair = fake.service().sign_in("mei@example.com");
    // Uploads need a stored pair; without one they end in E_NOT_LOGGED_IN, as
    // UploadFailuresWriteNoVersion shows.
    ASSERT_TRUE(tokens->save({pair.access, pair.refresh}).ok());
    std::string project_id = ok("project_create", {{"input", {{"title", "P"}}}})["id"];
    asset_id = ok("asset_create", {{"input",
                                    {{"project_id", project_id},
                                     {"kind", "character"},
                                     {"name", "Hero"},
                                     {"desc_prompt", "tall"},
                                     {"persona_prompt", "brave"}}}})["id"];
    // Takes made by add_take hang on this task. Its kind is 'image'; a take of a 'video' task is
    // refused as a reference.
    sql_exec("INSERT INTO gen_task(id, kind, target_type, target_id, request, created_at, updated_at) "
             "VALUES ('g','image','asset','" + asset_id + "','{}',0,0)");
  }
  // A picture take at `path`; `sha256` "NULL" leaves the column empty.
  std::string add_take(const std::string& path, const std::string& sha256 = "NULL") {
    // Counts up before use, so ids run t1, t2, and so on, and stay unique within a test.
    std::string id = "t" + std::to_string(++takes);
    // sha256 goes into the statement unquoted so that NULL works; a real value must bring its own
    // SQL quotes, as in "'abc'".
    sql_exec("INSERT INTO take(id, task_id, file_path, sha256, created_at) VALUES ('" + id + "','g','" + path +
             "'," + sha256 + ",0)");
    return id;
  }
  // Makes a fresh take for each call, so adding the same path twice still uses two take ids.
  // Without a view, JSON null is sent.
  Json add_from_take(const std::string& path, Json view = nullptr) {
    return ok("asset_add_ref_from_take", {{"assetId", asset_id}, {"takeId", add_take(path)}, {"view", view}});
  }
  // Rewrites the list in place on every version of the asset and makes no new version, so
  // head_version stays as it was. The text must hold no single quote, because it is pasted into
  // the SQL literal.
  void set_head_refs(const std::string& text) {
    sql_exec("UPDATE asset_version SET ref_images = '" + text + "' WHERE asset_id = '" + asset_id + "'");
  }
  Json head() { return ok("asset_get", {{"id", asset_id}}); }
  std::string head_refs() { return head()["ref_images"]; }
  // Looks at the highest version in the whole table, which is the right row only because a test
  // here has a single asset.
  std::string head_note() { return sql_text("SELECT note FROM asset_version ORDER BY version DESC LIMIT 1"); }
  size_t uploads() { return fake.count("POST", "/v1/upload"); }
  // The body of the newest upload; other requests, such as usage events, may come between.
  Json last_upload_body() {
    auto log = fake.requests();
    // Walks the log from the back, so the first match is the newest upload.
    auto it = std::find_if(log.rbegin(), log.rend(), [](const auto& r) { return r.path == "/v1/upload"; });
    return it == log.rend() ? Json() : it->json();
  }

  fakecloud::FakeCloud fake;
  std::string asset_id;
  int takes = 0;
};

// Creation made version 1, so the two adds give heads 2 and 3. The prompts are checked because an
// add has to carry the other version fields over from the head.
TEST_F(AssetRefCommands, TheFirstAddedPictureIsPrimaryAndLaterOnesAreNot) {
  Json a = ok("asset_add_ref_from_take", {{"assetId", asset_id}, {"takeId", add_take("p/a.png", "'abc'")}});
  EXPECT_EQ(a["head_version"], 2);
  EXPECT_EQ(a["ref_images"], R"([{"path":"p/a.png","primary":true,"sha256":"abc","view":null}])");
  EXPECT_EQ(a["desc_prompt"], "tall");
  EXPECT_EQ(a["persona_prompt"], "brave");
  EXPECT_EQ(head_note(), "add ref image");

  // An empty view is stored as "" and not turned into null, while a NULL sha256 column comes out
  // as "".
  a = add_from_take("p/b.png", "");
  EXPECT_EQ(a["head_version"], 3);
  EXPECT_EQ(a["ref_images"], R"([{"path":"p/a.png","primary":true,"sha256":"abc","view":null},)"
                             R"({"path":"p/b.png","primary":false,"sha256":"","view":""}])");
  // The first version still holds its empty list, which shows that adds write new rows and leave
  // history alone.
  EXPECT_EQ(sql_text("SELECT ref_images FROM asset_version WHERE version = 1"), "[]");
}

// With both ids unknown the answer names the take; once the take exists, the same unknown asset is
// reported instead.
TEST_F(AssetRefCommands, TheTakeIsLookedUpBeforeTheAsset) {
  EXPECT_EQ(fails("asset_add_ref_from_take", {{"assetId", "nope"}, {"takeId", "nope"}}),
            (Json{{"code", "E_NOT_FOUND"}, {"detail", "take"}}));
  EXPECT_EQ(fails("asset_add_ref_from_take", {{"assetId", "nope"}, {"takeId", add_take("p/a.png")}}),
            (Json{{"code", "E_NOT_FOUND"}, {"detail", "asset"}}));
}

TEST_F(AssetRefCommands, AVideoTakeIsNoReferencePicture) {
  sql_exec("INSERT INTO gen_task(id, kind, target_type, target_id, request, created_at, updated_at) "
           "VALUES ('v','video','shot','s','{}',0,0)");
  sql_exec("INSERT INTO take(id, task_id, file_path, created_at) VALUES ('clip','v','p/clip.mp4',0)");
  std::string before = head_refs();
  EXPECT_EQ(fails("asset_add_ref_from_take", {{"assetId", asset_id}, {"takeId", "clip"}}),
            (Json{{"code", "E_PARAM"}, {"detail", "take clip is not a picture"}}));
  EXPECT_EQ(head_refs(), before);
}

// The file path here does not exist either, so getting "asset" rather than E_IO proves the asset
// is looked up before the file is read.
TEST_F(AssetRefCommands, UnknownAssetsAreNotFoundBeforeAnyUpload) {
  Json not_found = {{"code", "E_NOT_FOUND"}, {"detail", "asset"}};
  EXPECT_EQ(fails("asset_add_ref_image_data", {{"assetId", "nope"}, {"dataBase64", "QUJD"}}), not_found);
  EXPECT_EQ(fails("asset_upload_ref_image", {{"assetId", "nope"}, {"filePath", "/nowhere/a.png"}}), not_found);
  EXPECT_EQ(fails("asset_set_primary_ref", {{"assetId", "nope"}, {"path", "a"}}), not_found);
  EXPECT_EQ(fails("asset_remove_ref_image", {{"assetId", "nope"}, {"path", "a"}}), not_found);
  EXPECT_EQ(uploads(), 0u);
}

// Nine entries, p0 to p8, fill the list. All three ways of adding must then give the same error,
// and the upload ones must give it before sending anything, or a picture would be left in the
// cloud with no entry for it.
TEST_F(AssetRefCommands, ANinthPictureIsTheLastAndNothingIsUploadedForATenth) {
  std::string nine = "[";
  // Puts a comma before each entry except the first, where i is 0.
  for (int i = 0; i < 9; ++i) nine += std::string(i ? "," : "") + R"({"path":"p)" + std::to_string(i) + R"("})";
  set_head_refs(nine + "]");
  auto picture = dir.path() / "hero.png";
  // The temporary stream closes at the end of this statement, so the bytes are on disk before a
  // command opens the file.
  std::ofstream(picture) << "png";
  struct Add {
    const char* command;
    Json args;
  };
  for (auto add : {Add{"asset_add_ref_from_take", {{"takeId", add_take("p/x.png")}}},
                   Add{"asset_add_ref_image_data", {{"dataBase64", "QUJD"}}},
                   Add{"asset_upload_ref_image", {{"filePath", picture.string()}}}}) {
    // The loop variable is a copy, so the id shared by the three cases can be filled in here.
    add.args["assetId"] = asset_id;
    EXPECT_EQ(fails(add.command, add.args), Json::parse(kLimit)) << add.command;
  }
  EXPECT_EQ(uploads(), 0u);
  EXPECT_EQ(head()["head_version"], 1);
}

// Twelve adds race for nine places. The count check and the write must act as one step; otherwise
// two calls could both see eight entries and store a list that is too long or lacks one of the
// pictures.
TEST_F(AssetRefCommands, ConcurrentAddsNeverPassNine) {
  std::vector<std::string> take_ids;
  // Takes are made before the threads start, because add_take changes a plain counter that has no
  // lock.
  for (int i = 0; i < 12; ++i) take_ids.push_back(add_take("p/" + std::to_string(i) + ".png"));
  std::vector<std::future<Reply>> calls;
  for (const auto& take : take_ids)
    calls.push_back(std::async(std::launch::async, [&, take] {
      return call("asset_add_ref_from_take", {{"assetId", asset_id}, {"takeId", take}});
    }));
  int refused = 0;
  for (auto& c : calls) {
    Reply r = c.get();
    if (r.kind == Reply::Kind::Error) {
      EXPECT_EQ(r.value, Json::parse(kLimit));
      ++refused;
    }
  }
  // 12 calls minus 9 places leaves 3 refusals. Which calls lose depends on timing, so only their
  // number is checked.
  EXPECT_EQ(refused, 3);
  Json refs = Json::parse(head_refs());
  EXPECT_EQ(refs.size(), 9u);
  // Only the add that found the list empty may set the mark; two primaries would mean two calls
  // had read the same empty list.
  EXPECT_EQ(std::count_if(refs.begin(), refs.end(), [](const Json& e) { return e["primary"] == true; }), 1);
  // Version 1 plus nine successful adds; refused calls make no version.
  EXPECT_EQ(head()["head_version"], 10);
}

TEST_F(AssetRefCommands, RemovingKeepsOrderAndPassesOnThePrimaryMark) {
  constexpr const char* three =
      R"([{"path":"a","primary":true},{"path":"b","primary":false},{"path":"c","primary":false}])";
  struct Case {
    const char* removed;
    const char* expected;
  };
  // Removing the primary "a" hands the mark to the first entry left, "b". Removing "b" leaves the
  // mark where it is. The unknown "zz" changes no entry, yet still writes a version with its note.
  for (auto c : {Case{"a", R"([{"path":"b","primary":true},{"path":"c","primary":false}])"},
                 Case{"b", R"([{"path":"a","primary":true},{"path":"c","primary":false}])"},
                 Case{"zz", three}}) {
    set_head_refs(three);
    // Read again for each case because versions add up: the heads go from 1 to 2, 3 and 4.
    int64_t before = head()["head_version"];
    Json a = ok("asset_remove_ref_image", {{"assetId", asset_id}, {"path", c.removed}});
    EXPECT_EQ(a["ref_images"], c.expected) << c.removed;
    EXPECT_EQ(a["head_version"], before + 1) << c.removed;
    EXPECT_EQ(head_note(), "remove ref image");
  }
  set_head_refs(R"([{"path":"a","primary":true}])");
  EXPECT_EQ(ok("asset_remove_ref_image", {{"assetId", asset_id}, {"path", "a"}})["ref_images"], "[]");
}

// The list mixes odd content on purpose: an unknown key "zz", a bare 7 and two entries for "b".
// Both "b" entries get the mark, "a" loses it, and what the command does not understand is kept in
// place.
TEST_F(AssetRefCommands, SettingThePrimaryMarksEveryEntryOfThatPathOnly) {
  set_head_refs(R"([{"path":"a","primary":true,"zz":1},{"path":"b"},7,{"path":"b","view":"side"}])");
  Json a = ok("asset_set_primary_ref", {{"assetId", asset_id}, {"path", "b"}});
  EXPECT_EQ(a["ref_images"],
            R"([{"path":"a","primary":false,"zz":1},{"path":"b","primary":true},7,)"
            R"({"path":"b","primary":true,"view":"side"}])");
  EXPECT_EQ(head_note(), "set primary ref");
  // Removal drops both "b" entries. The mark then goes to "a", which was false until now, and the
  // 7 stays.
  EXPECT_EQ(ok("asset_remove_ref_image", {{"assetId", asset_id}, {"path", "b"}})["ref_images"],
            R"([{"path":"a","primary":true,"zz":1},7])");
}

// An add becomes primary when the list is empty, not when the mark is missing. After the mark is
// set on an unknown path the list still has one entry, so the next picture is added with false.
TEST_F(AssetRefCommands, APrimaryOnNoEntryLeavesNoneForLaterAddsEither) {
  add_from_take("p/a.png");
  Json a = ok("asset_set_primary_ref", {{"assetId", asset_id}, {"path", "nowhere"}});
  EXPECT_EQ(a["ref_images"], R"([{"path":"p/a.png","primary":false,"sha256":"","view":null}])");
  a = add_from_take("p/b.png");
  // The reply carries the list as text, so it has to be parsed before an entry can be read.
  EXPECT_EQ(Json::parse(a["ref_images"].get<std::string>())[1]["primary"], false);
}

// Three kinds of bad content are tried: an object, text that does not parse, and a bare number.
// Since "5" counts as empty, the picture added to it becomes primary.
TEST_F(AssetRefCommands, AStoredListThatIsNotAnArrayCountsAsEmpty) {
  set_head_refs(R"({"path":"a"})");
  EXPECT_EQ(ok("asset_set_primary_ref", {{"assetId", asset_id}, {"path", "a"}})["ref_images"], "[]");
  set_head_refs("not json");
  EXPECT_EQ(ok("asset_remove_ref_image", {{"assetId", asset_id}, {"path", "a"}})["ref_images"], "[]");
  set_head_refs("5");
  EXPECT_EQ(add_from_take("p/a.png")["ref_images"], R"([{"path":"p/a.png","primary":true,"sha256":"","view":null}])");
}

// A null filename falls back to "image.png"; a given one is sent unchanged, and so is the base64
// text.
TEST_F(AssetRefCommands, DataGoesUpAsGivenUnderItsNameOrImagePng) {
  struct Case {
    Json filename;
    const char* sent_name;
  };
  for (auto c : {Case{nullptr, "image.png"}, Case{"side.webp", "side.webp"}}) {
    Json a = ok("asset_add_ref_image_data",
                {{"assetId", asset_id}, {"dataBase64", "QUJD"}, {"filename", c.filename}, {"view", "front"}});
    EXPECT_EQ(last_upload_body(), (Json{{"data_base64", "QUJD"}, {"filename", c.sent_name}}));
    Json entry = Json::parse(a["ref_images"].get<std::string>()).back();
    // The stored path is the address returned by the upload, not the filename that was sent.
    EXPECT_TRUE(entry["path"].get<std::string>().starts_with(fake.base_url())) << entry;
    EXPECT_EQ(entry["sha256"], "");
    EXPECT_EQ(entry["view"], "front");
  }
  EXPECT_EQ(uploads(), 2u);
}

// The three bytes "ABC" become the four base64 characters "QUJD". Only "hero.png" is sent, without
// the folders above it.
TEST_F(AssetRefCommands, AFileGoesUpUnderItsLastNameAsBase64) {
  auto folder = dir.path() / "x";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "hero.png") << "ABC";
  Json a = ok("asset_upload_ref_image", {{"assetId", asset_id}, {"filePath", (folder / "hero.png").string()}});
  EXPECT_EQ(last_upload_body(), (Json{{"data_base64", "QUJD"}, {"filename", "hero.png"}}));
  Json refs = Json::parse(a["ref_images"].get<std::string>());
  ASSERT_EQ(refs.size(), 1u);
  EXPECT_EQ(refs[0]["primary"], true);
  EXPECT_TRUE(refs[0]["view"].is_null());
}

TEST_F(AssetRefCommands, AMissingFileFailsBeforeAnyRequest) {
  Json e = fails("asset_upload_ref_image", {{"assetId", asset_id}, {"filePath", (dir.path() / "gone.png").string()}});
  EXPECT_EQ(e["code"], "E_IO");
  // The wording comes from the failed file access, so the test asks only that there is some.
  EXPECT_FALSE(e["detail"].get<std::string>().empty());
  EXPECT_EQ(uploads(), 0u);
  EXPECT_EQ(head()["head_version"], 1);
}

// A 200 reply is not enough: without a url there is nothing to store as a path. Neither that
// failure nor a missing sign-in may leave a new version behind.
TEST_F(AssetRefCommands, UploadFailuresWriteNoVersion) {
  fake.script("POST", "/v1/upload", fakecloud::Reply::json(200, {{"ok", true}}));
  EXPECT_EQ(fails("asset_add_ref_image_data", {{"assetId", asset_id}, {"dataBase64", "QUJD"}}),
            (Json{{"code", "E_SERVER"}, {"detail", "no url in response"}}));
  tokens->clear();
  EXPECT_EQ(fails("asset_add_ref_image_data", {{"assetId", asset_id}, {"dataBase64", "QUJD"}}),
            (Json{{"code", "E_NOT_LOGGED_IN"}, {"detail", "login required"}}));
  EXPECT_EQ(head()["head_version"], 1);
}

}  // namespace
}  // namespace vistora
