/*
 * Checks the control paths over HTTP, as another process would use them: a held request stays
 * pending until its gate opens, and malformed commands come back as parameter errors. The same
 * client sends both control and ordinary requests, while the FakeCloud object is used directly to
 * see which requests were logged.
 */
#include "fakecloud/fake_control.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "cloud/cloud_client.hpp"
#include "fakecloud/fake_cloud.hpp"
#include "platform/memory_token_store.hpp"

namespace fakecloud {
namespace {

using namespace std::chrono_literals;
using vistora::cloud_client_new;
using vistora::cloud_request;

class FakeControlTest : public ::testing::Test {
 protected:
  FakeCloud fake;
  vistora::CloudClient client = cloud_client_new(fake.base_url(), std::make_shared<vistora::MemoryTokenStore>());
};

TEST_F(FakeControlTest, AHeldRequestWaitsForItsGateThenTheServiceAnswers) {
  ASSERT_TRUE(cloud_request(client, "POST", "/_test/hold", Json{{"method", "GET"}, {"path", "/healthz"}, {"gate", "g"}}).ok());
  // The call blocks until the gate opens, so it runs on its own thread while this one goes on to
  // open the gate.
  auto held = std::async(std::launch::async, [&] { return cloud_request(client, "GET", "/healthz"); });
  // The server logs a request before holding it, so a count of 1 proves that it arrived. Without
  // this wait, the 50 ms check below could pass merely because the request was still on its way.
  ASSERT_TRUE(fake.wait_for_count("GET", "/healthz", 1, 10s));
  EXPECT_EQ(held.wait_for(50ms), std::future_status::timeout);
  ASSERT_TRUE(cloud_request(client, "POST", "/_test/open", Json{{"gate", "g"}}).ok());
  auto reply = held.get();
  ASSERT_TRUE(reply.ok()) << reply.error().detail;
  EXPECT_EQ(*reply, (Json{{"ok", true}}));
  // Only the next request was held; control requests are not in the log.
  EXPECT_TRUE(cloud_request(client, "GET", "/healthz").ok());
  // The two are the held request and the one after it; the hold and open commands would have made
  // four.
  EXPECT_EQ(fake.requests().size(), 2u);
}

TEST_F(FakeControlTest, MalformedControlRequestsAreRefused) {
  struct Case {
    const char* method;
    const char* path;
    Json body;
  };
  // The rows cover a wrong method, a body that is not an object, missing fields, a path without
  // its leading slash, an unknown command, credits given as a string and a negative day count.
  const Case cases[] = {
      {"GET", "/_test/open", Json()},
      {"POST", "/_test/open", Json::array()},
      {"POST", "/_test/open", Json::object()},
      {"POST", "/_test/hold", Json{{"method", "GET"}, {"path", "/healthz"}}},
      {"POST", "/_test/hold", Json{{"method", "GET"}, {"path", "healthz"}, {"gate", "g"}}},
      {"POST", "/_test/script", Json{{"gate", "g"}}},
      {"POST", "/_test/spend", Json{{"credits", 5}}},
      {"POST", "/_test/spend", Json{{"email", "a@b.c"}}},
      {"POST", "/_test/spend", Json{{"email", "a@b.c"}, {"credits", "5"}}},
      {"POST", "/_test/spend", Json{{"email", "a@b.c"}, {"credits", 5}, {"days_ago", -1}}},
  };
  for (const auto& c : cases) {
    auto reply = cloud_request(client, c.method, c.path, c.body);
    ASSERT_FALSE(reply.ok()) << c.path << " " << vistora::json_dump(c.body);
    // Checking the code as well as the failure tells a refusal by the control handler from, say, a
    // connection error.
    EXPECT_EQ(reply.error().code, vistora::code::PARAM) << c.path << " " << vistora::json_dump(c.body);
  }
  // Nothing was scripted by them.
  auto reply = cloud_request(client, "GET", "/healthz");
  EXPECT_TRUE(reply.ok());
}

}  // namespace
}  // namespace fakecloud
