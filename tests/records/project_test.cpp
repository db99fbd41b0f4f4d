/*
 * Checks how a project row becomes a record and how create and update bodies are read from JSON.
 * The row tests go through the fixture: a fresh database gets one project, a query picks a row,
 * and the row reader returns either a record or a database error. The body tests need no database;
 * they parse a literal and hand the value to the reader, whose errors are plain strings compared
 * word for word. Both bodies share the same seven fields, so an array form must hold exactly seven
 * elements.
 */
#include "records/project.hpp"

#include <gtest/gtest.h>

#include "records/row_db.hpp"

namespace vistora {
namespace {

class RecordsProjectRow : public RowDbTest {
 protected:
  // The base set-up has to run first, because it opens the pool that exec takes its connection
  // from.
  void SetUp() override {
    RowDbTest::SetUp();
    exec("INSERT INTO project (id, title, aspect_ratio, media_root, created_at, updated_at, archived) "
         "VALUES ('p1', '雨夜', '9:16', 'p1', 1700000000000, 1700000000001, 1)");
  }
};

// The table has no episode_count or asset_count column, so a plain SELECT * shows that their
// absence reads as 0 and not as an error.
TEST_F(RecordsProjectRow, ReadsWithoutCountColumnsAsZeroAndWritesNulls) {
  auto p = first_row<Project>("SELECT * FROM project");
  ASSERT_TRUE(p.ok()) << p.error().detail;
  EXPECT_EQ(json_dump(p->to_json()),
            R"({"id":"p1","title":"雨夜","title_en":null,"genre":null,"logline":null,"aspect_ratio":"9:16",)"
            R"("style_prompt":"","negative_prompt":"","media_root":"p1","created_at":1700000000000,)"
            R"("updated_at":1700000000001,"archived":1,"episode_count":0,"asset_count":0})");
}

TEST_F(RecordsProjectRow, ReadsCountsWhenTheQueryGivesThem) {
  auto p = first_row<Project>("SELECT *, 3 AS episode_count, 4 AS asset_count FROM project");
  ASSERT_TRUE(p.ok()) << p.error().detail;
  EXPECT_EQ(p->episode_count, 3);
  EXPECT_EQ(p->asset_count, 4);
}

// A count column may be missing, but once present it must hold an integer, so 'three' is refused.
// The other queries drop archived, give an integer for title and give 1.5 for updated_at; none of
// these is converted or defaulted.
TEST_F(RecordsProjectRow, RefusesOtherStorageClassesAndMissingColumns) {
  for (const char* select : {
           "SELECT *, 'three' AS episode_count FROM project",
           "SELECT id, title, title_en, genre, logline, aspect_ratio, style_prompt, negative_prompt, "
           "media_root, created_at, updated_at FROM project",
           "SELECT id, 7 AS title, title_en, genre, logline, aspect_ratio, style_prompt, negative_prompt, "
           "media_root, created_at, updated_at, archived FROM project",
           "SELECT id, title, title_en, genre, logline, aspect_ratio, style_prompt, negative_prompt, "
           "media_root, created_at, 1.5 AS updated_at, archived FROM project",
       }) {
    auto p = first_row<Project>(select);
    ASSERT_FALSE(p.ok()) << select;
    EXPECT_EQ(p.error().code, code::DB) << select;
  }
}

TEST_F(RecordsProjectRow, StoredTextInAnIntegerColumnFailsWithEDb) {
  // The update itself succeeds, so the bad value is caught on reading. The error detail has to
  // contain the column name.
  exec("UPDATE project SET archived = 'yes'");
  auto p = first_row<Project>("SELECT * FROM project");
  ASSERT_FALSE(p.ok());
  EXPECT_EQ(p.error().code, code::DB);
  EXPECT_NE(p.error().detail.find("archived"), std::string::npos);
}

// Unknown keys such as extra are ignored and names are case-sensitive, so Title leaves title
// missing. An empty title is accepted here, while a null one is refused. Arrays of six and eight
// elements fail on either side of the required seven.
TEST(RecordsProjectCreate, ReadsObjectsAndSevenElementArrays) {
  struct Case {
    const char* input;
    bool accepted;
  };
  const Case cases[] = {
      {R"({"title":"雨夜"})", true},
      {R"({"title":""})", true},
      {R"({"title":"a","extra":[1,2]})", true},
      {R"({"title":"a","genre":null})", true},
      {R"(["a",null,null,null,null,null,null])", true},
      {R"({})", false},
      {R"({"title":null})", false},
      {R"({"Title":"a"})", false},
      {R"({"title":5})", false},
      {R"({"title":"a","genre":3})", false},
      {R"(["a",null,null,null,null,null])", false},
      {R"(["a",null,null,null,null,null,null,null])", false},
      {R"("a")", false},
      {R"(null)", false},
      {R"(7)", false},
  };
  for (const auto& c : cases) {
    auto read = ProjectCreate::from_json(*json_parse(c.input));
    EXPECT_EQ(read.ok(), c.accepted) << c.input;
  }
}

TEST(RecordsProjectCreate, ArrayOfTitleAndSixNullsIsATitleAlone) {
  auto read = read_ok(ProjectCreate::from_json(*json_parse(R"(["雨夜",null,null,null,null,null,null])")));
  EXPECT_EQ(read.title, "雨夜");
  EXPECT_FALSE(read.title_en || read.genre || read.logline || read.aspect_ratio || read.style_prompt ||
               read.negative_prompt);
}

TEST(RecordsProjectCreate, ReasonsNameTheFaultAndTheRecord) {
  EXPECT_EQ(ProjectCreate::from_json(*json_parse(R"({"Title":"a"})")).error(), "missing field `title`");
  EXPECT_EQ(ProjectCreate::from_json(*json_parse(R"(["a",null,null,null,null,null])")).error(),
            "invalid length 6, expected struct ProjectCreate with 7 elements");
  EXPECT_EQ(ProjectCreate::from_json(*json_parse(R"(true)")).error(),
            "invalid type: boolean `true`, expected struct ProjectCreate");
  // A null title is reported as a wrong type, unlike an absent one, which is reported as a missing
  // field.
  EXPECT_EQ(ProjectCreate::from_json(*json_parse(R"({"title":null})")).error(),
            "invalid type: null, expected a string");
}

// An absent key and an explicit null read the same, so a patch cannot use null to ask for a field
// to be cleared.
TEST(RecordsProjectUpdate, EmptyAndAllNullPatchesGiveNothing) {
  for (const char* input : {R"({})", R"({"title":null,"title_en":null,"genre":null,"logline":null,)"
                                     R"("aspect_ratio":null,"style_prompt":null,"negative_prompt":null})",
                            R"([null,null,null,null,null,null,null])"}) {
    auto patch = read_ok(ProjectUpdate::from_json(*json_parse(input)));
    EXPECT_FALSE(patch.title || patch.title_en || patch.genre || patch.logline || patch.aspect_ratio ||
                 patch.style_prompt || patch.negative_prompt)
        << input;
  }
}

TEST(RecordsProjectUpdate, EmptyTitleIsAValueAndANumberIsRefused) {
  auto patch = read_ok(ProjectUpdate::from_json(*json_parse(R"({"title":""})")));
  // The optional must be engaged even though its text is empty; testing the string for emptiness
  // would lose this change.
  ASSERT_TRUE(patch.title);
  EXPECT_EQ(*patch.title, "");
  auto refused = ProjectUpdate::from_json(*json_parse(R"({"title":5})"));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "invalid type: integer `5`, expected a string");
  // An empty object is a valid patch, but an empty array is not, since the positional form needs
  // its seven places filled.
  EXPECT_EQ(ProjectUpdate::from_json(*json_parse("[]")).error(),
            "invalid length 0, expected struct ProjectUpdate with 7 elements");
}

}  // namespace
}  // namespace vistora
