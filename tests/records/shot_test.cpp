/*
 * Tests the records around a shot: its row, asset picks, takes, the combined detail, and the JSON
 * bodies that change or create shots. The fixture stores one linked chain from project to take,
 * and the row tests read pieces of it; the detail is then put together by hand from those pieces.
 * The body tests need no database. Two reading styles appear: the update and pick readers demand
 * arrays of an exact length, while the split-shot reader lets trailing elements be left out.
 */
#include "records/shot.hpp"

#include <gtest/gtest.h>

#include "records/row_db.hpp"

namespace vistora {
namespace {

class RecordsShotRow : public RowDbTest {
 protected:
  void SetUp() override {
    RowDbTest::SetUp();
    // The shot leaves duration_s and gen_mode out, so the 10 and "multimodal" expected later come
    // from the table's defaults. Changing those defaults breaks the detail test.
    exec("INSERT INTO project (id, title, media_root, created_at, updated_at) VALUES ('p1', 't', 'p1', 1, 1);"
         "INSERT INTO episode (id, project_id, no) VALUES ('e1', 'p1', 1);"
         "INSERT INTO shot (id, episode_id, scene_no, shot_no, order_key, action_prompt) "
         "VALUES ('s1', 'e1', 1, 2, '000002', '雨中奔跑');"
         "INSERT INTO asset (id, project_id, kind, name, created_at, updated_at) "
         "VALUES ('a1', 'p1', 'character', '林夏', 1, 1);"
         "INSERT INTO shot_asset (shot_id, asset_id, asset_version) VALUES ('s1', 'a1', 1);"
         "INSERT INTO gen_task (id, kind, target_type, target_id, request, created_at, updated_at) "
         "VALUES ('t1', 'video', 'shot', 's1', '{}', 1, 1);"
         "INSERT INTO take (id, shot_id, task_id, file_path, created_at) VALUES ('k1', 's1', 't1', 'p1/k1.mp4', 9);");
  }
};

TEST_F(RecordsShotRow, DetailIsFlatWithNullsAndPicks) {
  auto shot = first_row<Shot>("SELECT * FROM shot");
  ASSERT_TRUE(shot.ok()) << shot.error().detail;
  auto pick = first_row<ShotAsset>(
      "SELECT sa.*, a.name, a.kind FROM shot_asset sa JOIN asset a ON a.id = sa.asset_id");
  ASSERT_TRUE(pick.ok()) << pick.error().detail;
  // The take count and last status are supplied by the caller here; the record does not look them
  // up.
  ShotDetail detail{*shot, {*pick}, 1, std::string("queued")};
  // The shot's fields sit at the top level beside assets, not under a key of their own. This
  // writer keeps field order, starting with id.
  EXPECT_EQ(json_dump(detail.to_json()),
            R"({"id":"s1","episode_id":"e1","scene_no":1,"shot_no":2,"order_key":"000002","duration_s":10,)"
            R"("action_prompt":"雨中奔跑","dialogue":null,"gen_mode":"multimodal","selected_take_id":null,)"
            R"("assets":[{"shot_id":"s1","asset_id":"a1","asset_version":1,"variant_key":null,"name":"林夏",)"
            R"("kind":"character"}],"take_count":1,"last_task_status":"queued"})");
  // The second writer gives the same content with keys sorted by name, so it starts with
  // action_prompt. Code that compares or stores the text must not mix the two forms.
  EXPECT_EQ(json_dump(detail.to_json_value()),
            R"({"action_prompt":"雨中奔跑","assets":[{"asset_id":"a1","asset_version":1,"kind":"character",)"
            R"("name":"林夏","shot_id":"s1","variant_key":null}],"dialogue":null,"duration_s":10,)"
            R"("episode_id":"e1","gen_mode":"multimodal","id":"s1","last_task_status":"queued",)"
            R"("order_key":"000002","scene_no":1,"selected_take_id":null,"shot_no":2,"take_count":1})");
}

// With nothing picked, taken or queued, assets is an empty array, the count is 0 and the status is
// null; no key disappears.
TEST_F(RecordsShotRow, DetailWithoutPicksTakesOrTasks) {
  auto shot = first_row<Shot>("SELECT * FROM shot");
  ASSERT_TRUE(shot.ok());
  ShotDetail bare{*shot, {}, 0, std::nullopt};
  auto text = json_dump(bare.to_json());
  EXPECT_NE(text.find(R"("assets":[],"take_count":0,"last_task_status":null})"), std::string::npos) << text;
}

TEST_F(RecordsShotRow, PickWithoutJoinedColumnsHasEmptyNameAndKind) {
  // The name and kind come from the joined asset table, so without the join they fall back to
  // empty text.
  auto pick = first_row<ShotAsset>("SELECT * FROM shot_asset");
  ASSERT_TRUE(pick.ok()) << pick.error().detail;
  EXPECT_EQ(pick->name, "");
  EXPECT_EQ(pick->kind, "");
  // This query leaves out selected_take_id. The value may be null, as the detail test shows, but
  // the column itself must be in the result.
  auto shot = first_row<Shot>("SELECT id, episode_id, scene_no, shot_no, order_key, duration_s, action_prompt, "
                              "dialogue, gen_mode FROM shot");
  ASSERT_FALSE(shot.ok());
  EXPECT_EQ(shot.error().code, code::DB);
}

TEST_F(RecordsShotRow, TakeWritesAbsentValuesAsNullAndLengthsWithAFraction) {
  auto take = first_row<Take>("SELECT * FROM take");
  ASSERT_TRUE(take.ok()) << take.error().detail;
  EXPECT_EQ(json_dump(take->to_json()),
            R"({"id":"k1","shot_id":"s1","task_id":"t1","file_path":"p1/k1.mp4","thumb_path":null,)"
            R"("duration_s":null,"sha256":null,"created_at":9})");
  // A real 5.0 must be written as 5.0 and not as 5, so the reader of the JSON still sees a
  // fractional number.
  exec("UPDATE take SET duration_s = 5.0, thumb_path = 'p1/k1.jpg', sha256 = 'ab'");
  take = first_row<Take>("SELECT * FROM take");
  ASSERT_TRUE(take.ok()) << take.error().detail;
  EXPECT_EQ(json_dump(take->to_json()),
            R"({"id":"k1","shot_id":"s1","task_id":"t1","file_path":"p1/k1.mp4","thumb_path":"p1/k1.jpg",)"
            R"("duration_s":5.0,"sha256":"ab","created_at":9})");
  // The literal 5 is an integer in the result row, and the reader refuses it where a real is
  // expected instead of widening it.
  auto integer_length = first_row<Take>("SELECT id, shot_id, task_id, file_path, thumb_path, 5 AS duration_s, "
                                        "sha256, created_at FROM take");
  ASSERT_FALSE(integer_length.ok());
  EXPECT_EQ(integer_length.error().code, code::DB);
}

// The reader checks types, not meaning: a duration of -3 and an unknown gen_mode pass, so limits
// have to be enforced by its callers. Numbers written with a fraction or exponent are refused even
// when whole, such as 5.0 and 1e1. The misspelt Duration_s is an unknown key, so its wrong type
// does not matter.
TEST(RecordsShotUpdate, ReadsTypedOptionalFields) {
  struct Case {
    const char* input;
    bool accepted;
  };
  const Case cases[] = {
      {R"({})", true},
      {R"({"scene_no":null,"duration_s":null,"action_prompt":null,"dialogue":null,"gen_mode":null})", true},
      {R"({"dialogue":""})", true},
      {R"({"duration_s":-3,"gen_mode":"whatever"})", true},
      {R"({"Duration_s":"5"})", true},
      {R"([null,null,null,null,null])", true},
      {R"({"duration_s":5.5})", false},
      {R"({"duration_s":1e1})", false},
      {R"({"duration_s":5.0})", false},
      {R"({"duration_s":"5"})", false},
      {R"({"duration_s":true})", false},
      {R"({"scene_no":9223372036854775808})", false},
      {R"([null,null,null,null])", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ShotUpdate::from_json(*json_parse(c.input)).ok(), c.accepted) << c.input;
  EXPECT_EQ(ShotUpdate::from_json(*json_parse(R"({"duration_s":"2"})")).error(),
            "invalid type: string \"2\", expected i64");
  EXPECT_EQ(ShotUpdate::from_json(*json_parse(R"({"duration_s":5.5})")).error(),
            "invalid type: floating point `5.5`, expected i64");
  // Both ends of the 64-bit range must come through exactly. A detour through double would round
  // 9223372036854775807 up to 9223372036854775808, which no longer fits.
  auto extremes = read_ok(ShotUpdate::from_json(
      *json_parse(R"({"scene_no":9223372036854775807,"duration_s":-9223372036854775808})")));
  EXPECT_EQ(*extremes.scene_no, INT64_MAX);
  EXPECT_EQ(*extremes.duration_s, INT64_MIN);
}

// In an object variant_key may be left out, but in an array its place must be filled, if only with
// null. So ["a",null] reads while ["a"] fails with length 1.
TEST(RecordsShotAssetPick, NeedsAnAssetId) {
  struct Case {
    const char* input;
    bool accepted;
  };
  const Case cases[] = {
      {R"({"asset_id":"a"})", true},
      {R"({"asset_id":"a","variant_key":null})", true},
      {R"(["a",null])", true},
      {R"(["a","night"])", true},
      {R"({"variant_key":"v"})", false},
      {R"({"asset_id":null})", false},
      {R"(["a"])", false},
      {R"(["a",null,null])", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ShotAssetPick::from_json(*json_parse(c.input)).ok(), c.accepted) << c.input;
  EXPECT_EQ(ShotAssetPick::from_json(*json_parse(R"(["a"])")).error(),
            "invalid length 1, expected struct ShotAssetPick with 2 elements");
}

}  // namespace
}  // namespace vistora

namespace vistora {
namespace {

// Missing fields keep their defaults, and an array may stop early: [2,8] sets just scene_no and
// duration_s. Seven elements is the limit, so an eighth is refused. Unlike the update reader, a
// null is refused for a known field, here scene. Text is kept as given, so " b" and " x " are not
// trimmed.
TEST(RecordsSplitShot, ReadsObjectsAndPositionalArraysWithStrictTypes) {
  const struct {
    const char* value;
    std::optional<SplitShot> shot;  // nothing: refused
  } cases[] = {
      {R"({})", SplitShot{}},
      {R"({"scene_no":2,"duration_s":-3,"characters":["a"," b"],"scene":"s","props":[],"action":" x ","dialogue":"d","k":null})",
       SplitShot{2, -3, {"a", " b"}, "s", {}, " x ", "d"}},
      {R"([2,8])", SplitShot{2, 8}},
      {R"([1,5,[],"s",["p"],"a","d"])", SplitShot{1, 5, {}, "s", {"p"}, "a", "d"}},
      {R"([1,5,[],"s",["p"],"a","d",0])", std::nullopt},
      {R"({"duration_s":7.5})", std::nullopt},
      {R"({"duration_s":1e1})", std::nullopt},
      {R"({"scene_no":"2"})", std::nullopt},
      {R"({"scene_no":true})", std::nullopt},
      {R"({"scene_no":18446744073709551615})", std::nullopt},
      {R"({"scene":null})", std::nullopt},
      {R"({"characters":"a"})", std::nullopt},
      {R"({"props":["a",1]})", std::nullopt},
      {R"("shot")", std::nullopt},
      {R"(3)", std::nullopt},
      {R"(null)", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = SplitShot::from_json_value(Json::parse(c.value));
    // This has to be an assertion: the comparisons below dereference the result, which is valid
    // only when reading succeeded.
    ASSERT_EQ(got.ok(), c.shot.has_value()) << c.value;
    if (!c.shot) continue;
    EXPECT_EQ(got->scene_no, c.shot->scene_no) << c.value;
    EXPECT_EQ(got->duration_s, c.shot->duration_s) << c.value;
    EXPECT_EQ(got->characters, c.shot->characters) << c.value;
    EXPECT_EQ(got->scene, c.shot->scene) << c.value;
    EXPECT_EQ(got->props, c.shot->props) << c.value;
    EXPECT_EQ(got->action, c.shot->action) << c.value;
    EXPECT_EQ(got->dialogue, c.shot->dialogue) << c.value;
  }
}

// Objects and arrays may be mixed in one list, and an empty list is fine. A single bad shot
// refuses the whole list, so callers do not get a partial one.
TEST(RecordsSplitShot, AListIsAnArrayWhoseEveryShotReads) {
  EXPECT_EQ(SplitShot::list_from_json_value(Json::parse(R"([{},[3]])"))->size(), 2u);
  EXPECT_TRUE(SplitShot::list_from_json_value(Json::array())->empty());
  for (const char* refused : {R"([{},{"scene":null}])", R"({"shots":[]})", "null", R"("x")"})
    EXPECT_FALSE(SplitShot::list_from_json_value(Json::parse(refused)).ok()) << refused;
}

}  // namespace
}  // namespace vistora
