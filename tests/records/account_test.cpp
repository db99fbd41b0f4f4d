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
