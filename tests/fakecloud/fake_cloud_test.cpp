/*
 * Drives the fake cloud through the application's own client, over real loopback HTTP, to pin down
 * what other tests rely on: script order, accounts, prices, job progress, charging and the request
 * log. Tests that need an account either log in over HTTP or call sign_in on the service directly,
 * then save the tokens in the store the client was built with.
 */
#include "fakecloud/fake_cloud.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "cloud/cloud_client.hpp"
#include "cloud/transfer.hpp"
#include "fakecloud/fake_service.hpp"
#include "platform/memory_token_store.hpp"

namespace fakecloud {
namespace {

using vistora::cloud_client_new;
using vistora::cloud_request;
using vistora::cloud_request_authed;

// Member order matters: the client is built last because it needs the server's URL and the store,
// and it is destroyed first, while the server still runs.
class FakeCloudTest : public ::testing::Test {
 protected:
  std::shared_ptr<vistora::MemoryTokenStore> store = std::make_shared<vistora::MemoryTokenStore>();
  FakeCloud fake;
  vistora::CloudClient client = cloud_client_new(fake.base_url(), store);
};

TEST_F(FakeCloudTest, ScriptedRepliesComeFirstInFirstOutThenTheService) {
  fake.script("GET", "/healthz", Reply::json(500, Json{{"code", "E_QUOTA"}}));
  fake.script("GET", "/healthz", Reply::json(200, Json{{"ok", false}}));
  // The query does not keep the request from matching its script, and the code in the error body
  // reaches the caller as QUOTA.
  EXPECT_EQ(cloud_request(client, "GET", "/healthz?probe=1").error().code, vistora::code::QUOTA);
  EXPECT_EQ(*cloud_request(client, "GET", "/healthz"), (Json{{"ok", false}}));
  EXPECT_EQ(*cloud_request(client, "GET", "/healthz"), (Json{{"ok", true}}));
  auto log = fake.requests();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].path, "/healthz");
  EXPECT_EQ(log[0].query, "probe=1");
}

TEST_F(FakeCloudTest, AnyLoginMakesAnAccountWithCredits) {
  auto reply = cloud_request(client, "POST", "/v1/auth/login", Json{{"email", "a@b.c"}, {"password", "pw"}});
  ASSERT_TRUE(reply.ok()) << reply.error().detail;
  ASSERT_TRUE(store->save({(*reply)["tokens"]["access_token"], (*reply)["tokens"]["refresh_token"]}).ok());
  auto me = cloud_request_authed(client, "GET", "/v1/me");
  ASSERT_TRUE(me.ok());
  EXPECT_EQ((*me)["email"], "a@b.c");
  EXPECT_EQ((*me)["credits_balance"], 100);
}

TEST_F(FakeCloudTest, AnEstimateAnswersTheBalanceAndWhetherItIsEnough) {
  auto pair = fake.service().sign_in("a@b.c");
  ASSERT_TRUE(store->save({pair.access, pair.refresh}).ok());
  struct Case {
    int duration;
    bool sufficient;
  };
  // The price is 2 credits a second against a balance of 100: 50 s costs exactly 100 and still
  // suffices, 51 s costs 102 and does not. The balance stays at 100 throughout, so estimating
  // charges nothing.
  for (auto c : {Case{5, true}, Case{50, true}, Case{51, false}}) {
    auto reply = cloud_request_authed(client, "POST", "/v1/ai/estimate", Json{{"kind", "video"}, {"duration_s", c.duration}});
    ASSERT_TRUE(reply.ok());
    EXPECT_EQ((*reply)["credits"], 2 * c.duration);
    EXPECT_EQ((*reply)["balance"], 100);
    EXPECT_EQ((*reply)["sufficient"], c.sufficient) << c.duration;
  }
}

TEST_F(FakeCloudTest, AJobRunsTwoPollsThenYieldsARealVideo) {
  auto pair = fake.service().sign_in("a@b.c");
  ASSERT_TRUE(store->save({pair.access, pair.refresh}).ok());
  auto job = cloud_request_authed(client, "POST", "/v1/ai/jobs", Json{{"kind", "video"}, {"prompt", "rain"}});
  ASSERT_TRUE(job.ok());
  std::string path = "/v1/ai/jobs/" + (*job)["id"].get<std::string>();
  // Polling is what moves the job on, so an extra GET added here would shift the expected
  // statuses.
  EXPECT_EQ((*cloud_request_authed(client, "GET", path))["status"], "running");
  EXPECT_EQ((*cloud_request_authed(client, "GET", path))["status"], "running");
  auto done = cloud_request_authed(client, "GET", path);
  ASSERT_EQ((*done)["status"], "succeeded") << *done;
  auto video = vistora::cloud_download(client, (*done)["result"]["video_url"].get<std::string>());
  ASSERT_TRUE(video.ok());
  // An MP4 file starts with a four-byte box size followed by the box type, here "ftyp".
  EXPECT_EQ(video->substr(4, 4), "ftyp");
}

TEST_F(FakeCloudTest, EverySubmissionIsChargedAndLoggedAsOneJsonLine) {
  auto pair = fake.service().sign_in("a@b.c");
  ASSERT_TRUE(store->save({pair.access, pair.refresh}).ok());
  // The process id keeps parallel runs apart. Any leftover is removed first because log_to
  // appends.
  std::string file = ::testing::TempDir() + "fakecloud-log-" + std::to_string(getpid()) + ".jsonl";
  std::remove(file.c_str());
  ASSERT_TRUE(fake.log_to(file));
  // Only the first submission meets this script; the second is answered by the service. Both cost
  // 10, which leaves 80 of the 100 credits.
  fake.script("POST", "/v1/ai/jobs", Reply::json(200, Json{{"id", "scripted"}}));
  for (int i = 0; i < 2; ++i)
    ASSERT_TRUE(cloud_request_authed(client, "POST", "/v1/ai/jobs", Json{{"kind", "video"}}).ok());
  EXPECT_EQ(fake.service().credits("a@b.c"), 100 - 2 * 10);

  // Can be read while the server is still running: each line is flushed before its request is
  // answered.
  std::ifstream in(file);
  std::vector<Json> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(Json::parse(line));
  ASSERT_EQ(lines.size(), 2u);
  for (const auto& line : lines)
    EXPECT_EQ(line, (Json{{"method", "POST"}, {"path", "/v1/ai/jobs"}, {"body", R"({"kind":"video"})"}}));
  std::remove(file.c_str());
}

}  // namespace
}  // namespace fakecloud
