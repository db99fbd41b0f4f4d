/*
 * Checks the column text of JSON values and the edits on a list of reference images: add, set
 * primary and remove. Each edit takes a list and returns the result, and a failed add returns an
 * error instead. The tests compare the text, whose keys are sorted at each level.
 */
#include "records/column_json.hpp"

#include <gtest/gtest.h>

namespace vistora {
namespace {

std::string text_of(const Json& list) { return json_column_text(list); }

TEST(RecordsColumnJson, ComposedTextsAreCompactWithSortedKeys) {
  EXPECT_EQ(json_column_text(*json_parse(R"({ "z": 1, "a": {"y": [ {"b":2,"a":1} ], "x": null} })")),
            R"({"a":{"x":null,"y":[{"a":1,"b":2}]},"z":1})");
}

TEST(RecordsColumnJson, StoredListThatIsNotAnArrayIsEmpty) {
  // An object and unreadable text both give an empty list. Elements of a real array are not
  // checked, so the 7 and the unknown key "odd" survive.
  EXPECT_EQ(text_of(stored_ref_list("{}")), "[]");
  EXPECT_EQ(text_of(stored_ref_list("broken")), "[]");
  EXPECT_EQ(text_of(stored_ref_list(R"([{"path":"a","odd":[1]},7])")), R"([{"odd":[1],"path":"a"},7])");
}

TEST(RecordsColumnJson, FirstAddedImageIsPrimaryAndTheTenthIsRefused) {
  // The list is empty, so a.png becomes primary; b.png comes second and does not.
  auto list = ref_list_add(Json::array(), "a.png", "", std::nullopt);
  ASSERT_TRUE(list.ok());
  list = ref_list_add(*list, "b.png", "ab12", std::string("侧面"));
  ASSERT_TRUE(list.ok());
  EXPECT_EQ(text_of(*list), R"([{"path":"a.png","primary":true,"sha256":"","view":null},)"
                            R"({"path":"b.png","primary":false,"sha256":"ab12","view":"侧面"}])");
  Json full = Json::array();
  // Nine entries are the most a list can hold, so adding one more is refused, whatever the entries
  // contain.
  for (int i = 0; i < 9; ++i) full.push_back(Json::object({{"path", std::to_string(i)}}));
  auto refused = ref_list_add(full, "x", "", std::nullopt);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().code, code::REF_LIMIT);
  EXPECT_EQ(refused.error().detail, "max 9 reference images");
}

TEST(RecordsColumnJson, SetPrimaryMarksOnlyMatchingPaths) {
  Json list = *json_parse(R"([{"path":"a","primary":true},{"path":"b"}])");
  EXPECT_EQ(text_of(ref_list_set_primary(list, "b")), R"([{"path":"a","primary":false},{"path":"b","primary":true}])");
  // A path that matches nothing still clears the old mark, which leaves a list with no primary.
  EXPECT_EQ(text_of(ref_list_set_primary(list, "none")),
            R"([{"path":"a","primary":false},{"path":"b","primary":false}])");
}

TEST(RecordsColumnJson, RemovingThePrimaryPromotesTheFirstRemaining) {
  Json list = *json_parse(R"([{"path":"a","primary":true},{"path":"b","primary":false},{"path":"c"}])");
  EXPECT_EQ(text_of(ref_list_remove(list, "a")), R"([{"path":"b","primary":true},{"path":"c"}])");
  // The earlier removal of "a" did not change the input list. Here the primary stays, so the
  // others are left as they are and "b" is not promoted.
  EXPECT_EQ(text_of(ref_list_remove(list, "c")), R"([{"path":"a","primary":true},{"path":"b","primary":false}])");
  EXPECT_EQ(text_of(ref_list_remove(*json_parse(R"([{"path":"a","primary":true}])"), "a")), "[]");
}

}  // namespace
}  // namespace vistora
