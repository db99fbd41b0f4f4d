/*
 * Pins the JSON written for account, candidate, export and review records by comparing the whole
 * dumped text, so a renamed key, a changed key order or a dropped null fails. Candidates and
 * reviews are also read from JSON first, then written back, which shows what the readers skip,
 * default or refuse.
 */
#include "records/account.hpp"

#include <gtest/gtest.h>

namespace vistora {
namespace {

TEST(RecordsAuthStatus, SignedOutAndSignedIn) {
  EXPECT_EQ(json_dump(AuthStatus{}.to_json()),
            R"({"logged_in":false,"email":null,"nickname":null,"plan":null,"credits":0})");
  AuthStatus in{true, std::string("a@b.cn"), std::string("小林"), std::string("pro"), 1200};
  EXPECT_EQ(json_dump(in.to_json()),
            R"({"logged_in":true,"email":"a@b.cn","nickname":"小林","plan":"pro","credits":1200})");
}

TEST(RecordsProjectCandidate, SkipsElementsWithoutAStringTitle) {
  // Six elements go in and three come out. The number title, the bare string and the object
  // without a title are dropped, while an empty title is still a string and stays. A logline of
  // the wrong type does not drop its element: 3 becomes an empty text. Blanks around a title are
  // kept.
  Json list = *json_parse(R"([{"title":"雨夜","logline":"她回来了"},{"title":7,"logline":"x"},)"
                          R"({"title":" 海 ","logline":3},"bare",{"logline":"no title"},{"title":""}])");
  std::vector<ProjectCandidate> got;
  for (const auto& element : list)
    if (auto c = ProjectCandidate::from_json_value(element)) got.push_back(*c);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(json_dump(Json{got[0].to_json(), got[1].to_json(), got[2].to_json()}),
            R"([{"title":"雨夜","logline":"她回来了"},{"title":" 海 ","logline":""},{"title":"","logline":""}])");
}

TEST(RecordsExportTakesResult, WritesBothCounts) {
  EXPECT_EQ(json_dump(ExportTakesResult{4, 0}.to_json()), R"({"exported":4,"skipped":0})");
}

TEST(RecordsReviewResult, IssuesKeepTheirKeyOrder) {
  EXPECT_EQ(json_dump(ReviewResult{"好", {}, ""}.to_json()), R"({"summary":"好","issues":[],"revised":""})");
  ReviewResult r{"s", {{"节奏", "high", "拖沓", "第3场", "删减"}}, "新剧本"};
  EXPECT_EQ(json_dump(r.to_json()),
            R"({"summary":"s","issues":[{"category":"节奏","severity":"high","title":"拖沓","detail":"第3场",)"
            R"("suggestion":"删减"}],"revised":"新剧本"})");
}

}  // namespace
}  // namespace vistora

namespace vistora {
namespace {

// Left-out keys and short arrays fall back to empty values, and unknown keys are ignored. A known
// key that is present must have the right type, so null is refused where leaving the key out is
// fine. Arrays may not be too long: a sixth element in an issue or a fourth in the result refuses
// the whole reply. Severity is free text, so "urgent" passes.
TEST(RecordsReviewResult, ReadsObjectsAndPositionalArraysWithStrictTexts) {
  const struct {
    const char* reply;
    const char* read;  // nullptr: refused
  } cases[] = {
      {R"({"summary":"s"})", R"({"summary":"s","issues":[],"revised":""})"},
      {R"({"revised":"r","x":null,"issues":[{"title":"t","severity":"urgent","other":[1]}]})",
       R"({"summary":"","issues":[{"category":"","severity":"urgent","title":"t","detail":"","suggestion":""}],"revised":"r"})"},
      {R"(["s",[["a","b","c","d","e"]],"r"])",
       R"({"summary":"s","issues":[{"category":"a","severity":"b","title":"c","detail":"d","suggestion":"e"}],"revised":"r"})"},
      {R"([])", R"({"summary":"","issues":[],"revised":""})"},
      {R"(["s",[["a"]]])", R"({"summary":"s","issues":[{"category":"a","severity":"","title":"","detail":"","suggestion":""}],"revised":""})"},
      {R"({"issues":[{"severity":3}]})", nullptr},
      {R"({"revised":null})", nullptr},
      {R"({"issues":null})", nullptr},
      {R"({"issues":{"title":"t"}})", nullptr},
      {R"({"issues":["t"]})", nullptr},
      {R"({"issues":[["a","b","c","d","e","f"]]})", nullptr},
      {R"(["s",[],"r","extra"])", nullptr},
      {R"("text")", nullptr},
      {R"(5)", nullptr},
      {R"(null)", nullptr},
  };
  for (const auto& c : cases) {
    auto got = ReviewResult::from_json_value(Json::parse(c.reply));
    if (c.read) {
      ASSERT_TRUE(got.ok()) << c.reply << ": " << got.error();
      // The expected text is parsed and dumped too, so both sides go through the same writer.
      EXPECT_EQ(json_dump(got->to_json()), json_dump(Json::parse(c.read))) << c.reply;
    } else {
      EXPECT_FALSE(got.ok()) << c.reply;
    }
  }
}

}  // namespace
}  // namespace vistora
