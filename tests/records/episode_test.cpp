/*
 * Checks episodes read from database rows, the patch form that updates them and the JSON of a
 * draft. The row tests share a project with a titled and an untitled episode, inserted before each
 * test. Rows are read strictly by column and storage type, while a patch treats null and missing
 * keys alike as no change to read.
 */
#include "records/episode.hpp"

#include <gtest/gtest.h>

#include "records/row_db.hpp"

namespace vistora {
namespace {

class RecordsEpisodeRow : public RowDbTest {
 protected:
  void SetUp() override {
    RowDbTest::SetUp();
    // The columns left out here show the table's defaults: the status becomes 'planning' and the
    // texts stay null.
    exec("INSERT INTO project (id, title, media_root, created_at, updated_at) VALUES ('p1', 't', 'p1', 1, 1);"
         "INSERT INTO episode (id, project_id, no, title) VALUES ('e1', 'p1', 1, '第一集');"
         "INSERT INTO episode (id, project_id, no) VALUES ('e2', 'p1', 2);");
  }
};

TEST_F(RecordsEpisodeRow, NewEpisodeWritesNullsPlanningAndNoShots) {
  // The query gives no shot_count, so the field falls back to 0 instead of failing.
  auto e = first_row<Episode>("SELECT * FROM episode WHERE id = 'e1'");
  ASSERT_TRUE(e.ok()) << e.error().detail;
  EXPECT_EQ(json_dump(e->to_json()),
            R"({"id":"e1","project_id":"p1","no":1,"title":"第一集","logline":null,"script":null,)"
            R"("recap":null,"status":"planning","shot_count":0})");
  auto untitled = first_row<Episode>("SELECT * FROM episode WHERE id = 'e2'");
  ASSERT_TRUE(untitled.ok());
  EXPECT_FALSE(untitled->title);
}

TEST_F(RecordsEpisodeRow, ReadsShotCountAndRefusesWrongStorage) {
  auto counted = first_row<Episode>("SELECT *, 5 AS shot_count FROM episode WHERE id = 'e1'");
  ASSERT_TRUE(counted.ok());
  EXPECT_EQ(counted->shot_count, 5);
  // The text '5' is refused where the integer 5 was read above; stored text is not converted to a
  // number.
  auto wrong = first_row<Episode>("SELECT *, '5' AS shot_count FROM episode WHERE id = 'e1'");
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.error().code, code::DB);
  // Only shot_count may be left out. This query lacks status, so the read fails with a DB error.
  auto missing = first_row<Episode>("SELECT id, project_id, no, title, logline, script, recap FROM episode");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().code, code::DB);
}

TEST(RecordsEpisodeUpdate, ReadsPatches) {
  struct Case {
    const char* input;
    bool accepted;
  };
  // Each key may be missing or null, but a present value must be a text. Status is not checked
  // against a list of known ones. Keys are case-sensitive, so "Title" is an unknown key and its 5
  // is ignored. The array form needs exactly five places, and four nulls are refused.
  const Case cases[] = {
      {R"({})", true},
      {R"({"title":null,"logline":null,"script":null,"recap":null,"status":null})", true},
      {R"({"script":""})", true},
      {R"({"status":"anything"})", true},
      {R"({"Title":5})", true},
      {R"([null,null,null,null,null])", true},
      {R"({"status":3})", false},
      {R"({"title":true})", false},
      {R"({"recap":{}})", false},
      {R"([null,null,null,null])", false},
      {R"("title")", false},
  };
  for (const auto& c : cases) EXPECT_EQ(EpisodeUpdate::from_json(*json_parse(c.input)).ok(), c.accepted) << c.input;
  auto patch = read_ok(EpisodeUpdate::from_json(*json_parse(R"({"script":""})")));
  // An empty text counts as present, unlike null, so a patch can empty the script.
  ASSERT_TRUE(patch.script);
  EXPECT_EQ(*patch.script, "");
  EXPECT_EQ(EpisodeUpdate::from_json(*json_parse("[null,null,null,null]")).error(),
            "invalid length 4, expected struct EpisodeUpdate with 5 elements");
}

TEST(RecordsEpisodeDraft, WritesRecapBeforeScript) {
  // The values are given by position: title, logline, recap, script. All are texts, so a swapped
  // pair would still compile and only this comparison would show it.
  EpisodeDraft draft{"标题", "一句话", "", "剧本\n\"台词\""};
  EXPECT_EQ(json_dump(draft.to_json()),
            R"({"title":"标题","logline":"一句话","recap":"","script":"剧本\n\"台词\""})");
}

}  // namespace
}  // namespace vistora
