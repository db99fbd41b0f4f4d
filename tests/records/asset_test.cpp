/*
 * Checks how assets and their versions are read from database rows, written as JSON and read from
 * create and update input, and how reference image entries are parsed and the main one chosen. The
 * row tests share one project, asset and version inserted before each test. Columns that hold JSON
 * stay plain text in the records, so they are written as JSON strings; create input keeps such
 * values as parsed JSON until json_column_text turns them into column text.
 */
#include "records/asset.hpp"

#include <gtest/gtest.h>

#include "records/column_json.hpp"
#include "records/row_db.hpp"

namespace vistora {
namespace {

class RecordsAssetRow : public RowDbTest {
 protected:
  // The base SetUp must run first, because exec works on the database it prepares. Parents are
  // inserted before children, so each reference names a row that is already there. The version
  // leaves out ref_images, persona_prompt, variant and note, so the tests below see the column
  // defaults, such as '[]' for ref_images.
  void SetUp() override {
    RowDbTest::SetUp();
    exec("INSERT INTO project (id, title, media_root, created_at, updated_at) VALUES ('p1', 't', 'p1', 1, 1);"
         "INSERT INTO asset (id, project_id, kind, name, head_version, created_at, updated_at) "
         "VALUES ('a1', 'p1', 'character', '林夏', 1, 10, 11);"
         "INSERT INTO asset_version (asset_id, version, desc_prompt, created_at) VALUES ('a1', 1, '短发', 12);");
  }
};

TEST_F(RecordsAssetRow, JoinedHeadVersionWritesJsonColumnsAsStrings) {
  // The join on head_version picks the prompt texts of the current version only. The count is a
  // subquery, so an asset used by no shot still gives a row, with 0.
  auto a = first_row<Asset>(
      "SELECT a.*, v.desc_prompt, v.persona_prompt, v.ref_images, v.variant, "
      "(SELECT COUNT(*) FROM shot_asset s WHERE s.asset_id = a.id) AS ref_count "
      "FROM asset a JOIN asset_version v ON v.asset_id = a.id AND v.version = a.head_version");
  ASSERT_TRUE(a.ok()) << a.error().detail;
  EXPECT_EQ(json_dump(a->to_json()),
            R"({"id":"a1","project_id":"p1","kind":"character","name":"林夏","name_en":null,"head_version":1,)"
            R"("extra":null,"created_at":10,"updated_at":11,"desc_prompt":"短发","persona_prompt":null,)"
            R"("ref_images":"[]","variant":null,"ref_count":0})");
}

// The joined columns may be absent from a query, and the fields then keep their defaults. Here
// ref_images is an empty text, not the "[]" that the version row holds, so code that parses it
// must expect both.
TEST_F(RecordsAssetRow, AssetColumnsAloneTakeTheDefaults) {
  auto a = first_row<Asset>("SELECT * FROM asset");
  ASSERT_TRUE(a.ok()) << a.error().detail;
  EXPECT_EQ(a->desc_prompt, "");
  EXPECT_EQ(a->ref_images, "");
  EXPECT_FALSE(a->persona_prompt);
  EXPECT_FALSE(a->variant);
  EXPECT_EQ(a->ref_count, 0);
  // Absent is allowed but wrongly stored is not: 2.0 is a REAL in SQLite, and it is refused for an
  // integer field although its value is whole.
  auto wrong = first_row<Asset>("SELECT *, 2.0 AS ref_count FROM asset");
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.error().code, code::DB);
}

TEST_F(RecordsAssetRow, VersionNeedsEveryColumn) {
  auto v = first_row<AssetVersion>("SELECT * FROM asset_version");
  ASSERT_TRUE(v.ok()) << v.error().detail;
  EXPECT_EQ(json_dump(v->to_json()),
            R"({"asset_id":"a1","version":1,"desc_prompt":"短发","persona_prompt":null,"ref_images":"[]",)"
            R"("variant":null,"note":null,"created_at":12})");
  // The query leaves out note. The column is nullable, and a null in it reads well above, yet a
  // query without it is an error.
  auto missing = first_row<AssetVersion>("SELECT asset_id, version, desc_prompt, persona_prompt, ref_images, "
                                         "variant, created_at FROM asset_version");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().code, code::DB);
}

TEST(RecordsAssetWriters, DetailIsFlatAndChecksAndSuggestionsKeepTheirOrder) {
  // The detail is filled by hand, without the database. Its asset fields are written at the top
  // level, not in a nested object, and the versions list comes last. Times that are not set are
  // written as 0.
  AssetDetail detail;
  detail.id = "a1";
  detail.project_id = "p1";
  detail.kind = "scene";
  detail.name = "街";
  detail.head_version = 2;
  // JSON held as text is escaped, not embedded, so a client has to parse this value a second time.
  detail.extra = R"({"age":20})";
  detail.ref_images = "[]";
  AssetVersion v;
  v.asset_id = "a1";
  v.version = 2;
  v.ref_images = R"([{"path":"x.png","primary":true,"sha256":"","view":null}])";
  v.variant = R"({"night":"夜"})";
  v.note = "add ref image";
  detail.versions = {v};
  EXPECT_EQ(json_dump(detail.to_json()),
            R"({"id":"a1","project_id":"p1","kind":"scene","name":"街","name_en":null,"head_version":2,)"
            R"("extra":"{\"age\":20}","created_at":0,"updated_at":0,"desc_prompt":"","persona_prompt":null,)"
            R"("ref_images":"[]","variant":null,"ref_count":0,"versions":[{"asset_id":"a1","version":2,)"
            R"("desc_prompt":"","persona_prompt":null,)"
            R"("ref_images":"[{\"path\":\"x.png\",\"primary\":true,\"sha256\":\"\",\"view\":null}]",)"
            R"("variant":"{\"night\":\"夜\"}","note":"add ref image","created_at":0}]})");
  EXPECT_EQ(json_dump(AssetDeleteCheck{2, false}.to_json()), R"({"ref_count":2,"deletable":false})");
  EXPECT_EQ(json_dump(AssetDeleteCheck{0, true}.to_json()), R"({"ref_count":0,"deletable":true})");
  EXPECT_EQ(json_dump(AssetSuggestion{"高个", std::nullopt}.to_json()),
            R"({"desc_prompt":"高个","persona_prompt":null})");
}

TEST(RecordsAssetCreate, ReadsRequiredTextsAndKeepsJsonValues) {
  struct Case {
    const char* input;
    bool accepted;
  };
  // The object form needs project_id, kind, name and desc_prompt as texts. The values of extra,
  // variant and ref_images may be any JSON here, so the number 5 passes as extra, while note must
  // be a text. The array form needs ten elements: nulls fill the optional places, and nine
  // elements are refused even though the tenth would only be null.
  const Case cases[] = {
      {R"({"project_id":"p","kind":"character","name":"n","desc_prompt":"d"})", true},
      {R"({"project_id":"p","kind":"k","name":"n","desc_prompt":"d","extra":5,"variant":"v","ref_images":[]})",
       true},
      {R"(["p","k","n",null,"d",null,null,null,null,null])", true},
      {R"({"project_id":"p","kind":"k","name":"n"})", false},
      {R"({"project_id":"p","kind":"k","name":null,"desc_prompt":"d"})", false},
      {R"({"project_id":"p","kind":"k","name":"n","desc_prompt":"d","note":1})", false},
      {R"(["p","k","n",null,"d",null,null,null,null])", false},
  };
  for (const auto& c : cases) EXPECT_EQ(AssetCreate::from_json(*json_parse(c.input)).ok(), c.accepted) << c.input;

  auto read = read_ok(AssetCreate::from_json(*json_parse(
      R"({"project_id":"p","kind":"character","name":"n","desc_prompt":"d","extra":{"gender":"f","age":20},"variant":null})")));
  // An explicit null for variant reads the same as the missing ref_images: both are absent.
  ASSERT_TRUE(read.extra);
  EXPECT_FALSE(read.variant);
  EXPECT_FALSE(read.ref_images);
  // The input names gender before age, and the column text puts age first because keys are sorted.
  EXPECT_EQ(json_column_text(*read.extra), R"({"age":20,"gender":"f"})");
  EXPECT_EQ(AssetCreate::from_json(*json_parse("[]")).error(),
            "invalid length 0, expected struct AssetCreate with 10 elements");
}

TEST(RecordsAssetUpdate, EveryFieldIsOptional) {
  auto only_note = read_ok(AssetUpdate::from_json(*json_parse(R"({"note":"n"})")));
  EXPECT_TRUE(only_note.note);
  EXPECT_FALSE(only_note.desc_prompt || only_note.persona_prompt || only_note.ref_images || only_note.variant);
  // A null extra reads as absent, so this form cannot tell "set to null" from "not mentioned".
  auto refs = read_ok(AssetUpdate::from_json(*json_parse(R"({"ref_images":[{"path":"a"}],"extra":null})")));
  ASSERT_TRUE(refs.ref_images);
  EXPECT_FALSE(refs.extra);
  EXPECT_TRUE(AssetUpdate::from_json(*json_parse("[null,null,null,null,null,null,null,null]")).ok());
  // Optional fields do not make a short array valid: eight places are needed, even if they are all
  // null.
  EXPECT_EQ(AssetUpdate::from_json(*json_parse("[null]")).error(),
            "invalid length 1, expected struct AssetUpdate with 8 elements");
  EXPECT_FALSE(AssetUpdate::from_json(*json_parse(R"({"name":[]})")).ok());
}

TEST(RecordsRefEntries, ReadListsOfObjectsAndArrays) {
  struct Case {
    const char* text;
    bool accepted;
  };
  // Only path is required. A missing primary is false, but a null or a number is refused, while a
  // null view is fine. A repeated known key is an error, and a repeated unknown key such as sha256
  // is ignored. In the array form the order is path, view, primary, and one to three elements are
  // accepted. The text must be one JSON list with nothing after it.
  const Case cases[] = {
      {R"([])", true},
      {R"([{"path":"a.png","primary":true,"sha256":"ff","view":"正面"}])", true},
      {R"([{"path":"a.png"}])", true},
      {R"([{"path":"a.png","view":null,"sha256":1,"sha256":2}])", true},
      {R"([["a.png"],["b.png","侧面",true]])", true},
      {R"([{"view":"x"}])", false},
      {R"([{"path":"a","path":"b"}])", false},
      {R"([{"path":"a","primary":1}])", false},
      {R"([{"path":"a","primary":null}])", false},
      {R"([["a","v",true,1]])", false},
      {R"([[]])", false},
      {R"({"path":"a"})", false},
      {R"([{"path":"a"}] x)", false},
      {R"(not json)", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ref_entries_from_text(c.text).ok(), c.accepted) << c.text;
  EXPECT_EQ(ref_entries_from_text(R"([{"path":"a","path":"b"}])").error(), "duplicate field `path`");
  EXPECT_EQ(ref_entries_from_text(R"([[]])").error(), "invalid length 0, expected struct RefEntry with 3 elements");
}

TEST(RecordsRefEntries, MainEntryIsTheFirstPrimaryElseTheFirst) {
  // No entry is marked, so the first one, "a", is the main image.
  auto none_primary = read_ok(ref_entries_from_text(R"([{"path":"a"},{"path":"b","view":"v"}])"));
  ASSERT_EQ(none_primary.size(), 2u);
  EXPECT_FALSE(none_primary[0].primary);
  EXPECT_EQ(main_ref_entry(none_primary)->path, "a");
  // Both b and c are primary, and the earlier one wins. The third entry is in array form, so the
  // two forms can be mixed in one list.
  auto second = read_ok(ref_entries_from_text(R"([{"path":"a"},{"path":"b","primary":true},["c",null,true]])"));
  EXPECT_EQ(main_ref_entry(second)->path, "b");
  // An empty list has no main entry, so callers must test the pointer before they use it.
  EXPECT_EQ(main_ref_entry({}), nullptr);
}

}  // namespace
}  // namespace vistora
