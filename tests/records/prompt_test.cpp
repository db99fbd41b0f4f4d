/*
 * Covers the records used to build a prompt: assets picked for a shot, styles, library items and
 * the composed result. The first three are read from query rows, two of them from tables the
 * fixture fills and one from a query of literals. The composed prompt is built in memory and only
 * written out. Expected JSON is compared as whole strings, so field order and the form of absent
 * values count too.
 */
#include "records/prompt.hpp"

#include <gtest/gtest.h>

#include "records/row_db.hpp"

namespace vistora {
namespace {

class RecordsPromptRow : public RowDbTest {
 protected:
  void SetUp() override {
    RowDbTest::SetUp();
    // The version number 1 must agree in asset_version and shot_asset, because the join below
    // matches on it. No variant is given, which leaves both variant fields absent.
    exec("INSERT INTO project (id, title, media_root, created_at, updated_at) VALUES ('p1', 't', 'p1', 1, 1);"
         "INSERT INTO episode (id, project_id, no) VALUES ('e1', 'p1', 1);"
         "INSERT INTO shot (id, episode_id, scene_no, shot_no, order_key) VALUES ('s1', 'e1', 1, 1, '000001');"
         "INSERT INTO asset (id, project_id, kind, name, created_at, updated_at) "
         "VALUES ('a1', 'p1', 'scene', '街', 1, 1);"
         "INSERT INTO asset_version (asset_id, version, desc_prompt, ref_images, created_at) "
         "VALUES ('a1', 1, '夜街', '[ {\"path\" : \"x\"} ]', 1);"
         "INSERT INTO shot_asset (shot_id, asset_id, asset_version) VALUES ('s1', 'a1', 1);"
         "INSERT INTO style_cache (id, name, prompt) VALUES ('st', '胶片', 'film grain');");
  }
};

TEST_F(RecordsPromptRow, PromptAssetWithoutVariantsReadsThemAsAbsent) {
  auto a = first_row<ShotPromptAsset>(
      "SELECT sa.asset_id, a.kind, a.name, v.desc_prompt, v.ref_images, v.variant, sa.variant_key "
      "FROM shot_asset sa JOIN asset a ON a.id = sa.asset_id "
      "JOIN asset_version v ON v.asset_id = sa.asset_id AND v.version = sa.asset_version");
  ASSERT_TRUE(a.ok()) << a.error().detail;
  // The uneven spacing in the stored list must survive, which shows that ref_images is passed on
  // as text and not parsed and written again.
  EXPECT_EQ(a->ref_images, R"([ {"path" : "x"} ])");
  EXPECT_FALSE(a->variant);
  EXPECT_FALSE(a->variant_key);
  EXPECT_EQ(a->kind, "scene");
}

TEST_F(RecordsPromptRow, StyleWithoutPreviewIsAnEmptyString) {
  auto s = first_row<Style>("SELECT id, name, prompt, image_url FROM style_cache ORDER BY sort_order, name");
  ASSERT_TRUE(s.ok()) << s.error().detail;
  EXPECT_EQ(json_dump(s->to_json()), R"({"id":"st","name":"胶片","prompt":"film grain","image_url":""})");
  // Aliasing the integer sort_order as image_url shows that an absent preview is tolerated but a
  // value of another type is not.
  auto wrong = first_row<Style>("SELECT id, name, prompt, sort_order AS image_url FROM style_cache");
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.error().code, code::DB);
}

TEST_F(RecordsPromptRow, LibraryItemWithoutThumbnail) {
  // Literals stand in for a table, since the reader needs just the column names and value types.
  auto item = first_row<GenLibraryItem>("SELECT 'k1' AS id, 'p1/k1.png' AS file_path, NULL AS thumb_path, "
                                        "7 AS created_at");
  ASSERT_TRUE(item.ok()) << item.error().detail;
  EXPECT_EQ(json_dump(item->to_json()), R"({"id":"k1","file_path":"p1/k1.png","thumb_path":null,"created_at":7})");
}

TEST(RecordsComposedPrompt, WritesSegmentsPicturesAndLimit) {
  // Empty lists must be written as [] and not as null or left out.
  ComposedPrompt bare{"动作", {{"action", "动作"}}, {}, 4, {}};
  EXPECT_EQ(json_dump(bare.to_json()),
            R"({"text":"动作","segments":[{"kind":"action","text":"动作"}],"ref_images":[],"ref_limit":4,)"
            R"("truncated":[]})");
  // The picture has no view, which is written as null, so the key stays present.
  ComposedPrompt full{"t", {}, {{"a1", "林夏", "character", "https://x/1.png", std::nullopt}}, 1, {"街"}};
  EXPECT_EQ(json_dump(full.to_json()),
            R"({"text":"t","segments":[],"ref_images":[{"asset_id":"a1","asset_name":"林夏","kind":"character",)"
            R"("path":"https://x/1.png","view":null}],"ref_limit":1,"truncated":["街"]})");
}

}  // namespace
}  // namespace vistora
