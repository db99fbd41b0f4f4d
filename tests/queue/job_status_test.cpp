/*
 * Covers the path from a cloud reply to a decision about the job: JSON is read into a JobStatus,
 * the status says whether the job has ended, and a failed one is turned into an application error.
 * The last test covers the waits between polls, which depend on nothing but how often the backoff
 * was asked.
 */
#include "queue/job_status.hpp"

#include <gtest/gtest.h>

namespace vistora {
namespace {

// A member of the wrong type is left out on its own and does not spoil the rest: the image list
// keeps "a" and "b" and skips the 3 and the null.
TEST(JobStatus, ReadsOnlyMembersOfTheRightType) {
  JobStatus full = job_status_from_reply(Json::parse(
      R"({"status":"succeeded","error_code":"E_X","error_msg":"m",
          "result":{"video_url":"http://v","image_urls":["a",3,"b",null]}})"));
  EXPECT_EQ(full.status, "succeeded");
  EXPECT_EQ(full.video_url, "http://v");
  EXPECT_EQ(full.image_urls, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(full.error_code, "E_X");
  EXPECT_EQ(full.error_msg, "m");
  // Replies that are not objects, or whose members all have the wrong type, must give an empty
  // status and no exception.
  for (const char* text : {R"([1,2])", R"("succeeded")", R"({"status":1,"result":{"video_url":2,"image_urls":"a"}})",
                           R"({"result":[]})", "null"}) {
    JobStatus s = job_status_from_reply(Json::parse(text));
    EXPECT_EQ(s.status, "") << text;
    EXPECT_FALSE(s.video_url || s.error_code || s.error_msg) << text;
    EXPECT_TRUE(s.image_urls.empty()) << text;
  }
}

// The match is exact, so "Succeeded" ends nothing. A status that is neither succeeded nor failed,
// the empty one included, leaves the job open; "canceled" counts as failed.
TEST(JobStatus, OnlyThreeStatusesEndAJob) {
  struct Case {
    const char* status;
    bool succeeded, failed;
  };
  for (auto [status, succeeded, failed] : {Case{"succeeded", true, false}, Case{"failed", false, true},
                                           Case{"canceled", false, true}, Case{"Succeeded", false, false},
                                           Case{"running", false, false}, Case{"", false, false}}) {
    JobStatus s{.status = status, .video_url = {}, .image_urls = {}, .error_code = {}, .error_msg = {}};
    EXPECT_EQ(s.succeeded(), succeeded) << status;
    EXPECT_EQ(s.failed(), failed) << status;
  }
}

// Six codes pass through unchanged. Others, such as E_AUTH, become PROVIDER but keep their
// message, and a reply with neither code nor message gives PROVIDER with empty text.
TEST(JobStatus, FailureKeepsTheCodesTheUserCanActOnAndCallsTheRestProviderErrors) {
  struct Case {
    std::optional<std::string> code;
    std::optional<std::string> msg;
    AppError expected;
  };
  const Case cases[] = {
      {"E_QUOTA", "over", {code::QUOTA, "over"}},
      {"E_PARAM", "bad", {code::PARAM, "bad"}},
      {"E_RATE_LIMIT", "slow", {code::RATE_LIMIT, "slow"}},
      {"E_CONTENT_BLOCKED", "no", {code::CONTENT_BLOCKED, "no"}},
      {"E_INSUFFICIENT_CREDITS", "pay", {code::INSUFFICIENT_CREDITS, "pay"}},
      {"E_PROVIDER_UNCONFIGURED", "cfg", {code::PROVIDER_UNCONFIGURED, "cfg"}},
      {"E_FOO", "odd", {code::PROVIDER, "odd"}},
      {"E_AUTH", "auth", {code::PROVIDER, "auth"}},
      {std::nullopt, std::nullopt, {code::PROVIDER, ""}},
  };
  for (const auto& c : cases) {
    JobStatus s{.status = "failed", .video_url = {}, .image_urls = {}, .error_code = c.code, .error_msg = c.msg};
    EXPECT_EQ(cloud_job_failure(s), c.expected) << c.code.value_or("-");
  }
}

// The first call gives the starting wait and growth begins with the second. Fractions are cut off:
// 16875 * 1.5 = 25312.5 gives 25312. The next step would be 37968, so the cap of 30000 holds from
// there on.
TEST(JobStatus, WaitsGrowByHalfFromFiveSecondsToThirty) {
  PollBackoff backoff;
  std::vector<int64_t> waits;
  for (int i = 0; i < 8; ++i) waits.push_back(backoff.next().count());
  EXPECT_EQ(waits, (std::vector<int64_t>{5000, 7500, 11250, 16875, 25312, 30000, 30000, 30000}));
}

}  // namespace
}  // namespace vistora
