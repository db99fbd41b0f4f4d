/*
 * Checks that credits booked in fakecloud come back from its usage summary, added up per day and
 * limited to the asked period and the signed-in account. The fixture signs one account in and
 * saves the pair in the store that the client reads. Bookings then arrive by three ways, the test
 * path, a direct service call and a charged job, before the summary is read.
 */
#include <gtest/gtest.h>

#include "cloud/cloud_client.hpp"
#include "fakecloud/fake_cloud.hpp"
#include "fakecloud/fake_service.hpp"
#include "platform/memory_token_store.hpp"

namespace fakecloud {
namespace {

using vistora::cloud_request;
using vistora::cloud_request_authed;

class FakeUsageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto pair = fake.service().sign_in("a@b.c");
    ASSERT_TRUE(store->save({pair.access, pair.refresh}).ok());
  }
  std::shared_ptr<vistora::MemoryTokenStore> store = std::make_shared<vistora::MemoryTokenStore>();
  FakeCloud fake;
  vistora::CloudClient client = vistora::cloud_client_new(fake.base_url(), store);
};

TEST_F(FakeUsageTest, TheSummaryAnswersTheBookedDaysOfThePeriod) {
  for (auto [credits, days_ago] : {std::pair{300, 0}, {200, 0}, {50, 3}, {9, 40}})
    ASSERT_TRUE(cloud_request(client, "POST", "/_test/spend", Json{{"email", "a@b.c"}, {"credits", credits}, {"days_ago", days_ago}}).ok());
  // Another account's spending must stay out of the totals below.
  fake.service().record_spending("someone@else.c", 1000);
  ASSERT_TRUE(cloud_request_authed(client, "POST", "/v1/ai/jobs", Json{{"kind", "image"}, {"n", 2}}).ok());

  struct Case {
    const char* query;
    Json items;
    int calls, total;
  };
  // Today's 504 is the 300 and 200 booked above plus 4 charged for the job of two pictures.
  Json recent = Json::array({{{"day", local_day(3)}, {"credits", 50}}, {{"day", local_day(0)}, {"credits", 504}}});
  Json year = Json::array({{{"day", local_day(40)}, {"credits", 9}}});
  for (const auto& item : recent) year.push_back(item);
  // No query means 30 days. The booking of 40 days ago joins in with 365, so the total becomes 554
  // + 9 = 563.
  for (const auto& c : {Case{"?days=30", recent, 4, 554}, Case{"", recent, 4, 554}, Case{"?days=365", year, 5, 563}}) {
    auto summary = cloud_request_authed(client, "GET", std::string("/v1/ai/usage/summary") + c.query);
    ASSERT_TRUE(summary.ok()) << c.query;
    EXPECT_EQ((*summary)["items"], c.items) << c.query;
    EXPECT_EQ((*summary)["total_calls"], c.calls) << c.query;
    EXPECT_EQ((*summary)["total_credits"], c.total) << c.query;
  }
}

}  // namespace
}  // namespace fakecloud
