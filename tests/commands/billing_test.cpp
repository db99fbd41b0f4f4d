/*
 * Runs the billing commands (credit estimates, usage summaries and orders) through the app against
 * a fake cloud server, and checks both the reply and the request that left the app. Each test
 * starts signed in with the server address pointing at the fake. A test may store settings or
 * script a reply, then runs a command and inspects the latest logged request. An empty request log
 * is the proof that a command was refused locally.
 */
#include <gtest/gtest.h>

#include <string>

#include "fakecloud/fake_cloud.hpp"
#include "fakecloud/fake_service.hpp"
#include "services/settings.hpp"
#include "support/app_fixture.hpp"

namespace vistora {
namespace {

using fakecloud::FakeCloud;
using FakeReply = fakecloud::Reply;

class BillingCommands : public AppFixture {
 protected:
  void SetUp() override {
    // The base setup comes first because set() and the token save below work through the app's
    // database pool and token store.
    AppFixture::SetUp();
    set("server_base_url", fake.base_url());
    // Signing in on the service object directly leaves the request log empty, which the tests
    // expecting no requests rely on.
    auto pair = fake.service().sign_in("mei@example.com");
    ASSERT_TRUE(tokens->save({pair.access, pair.refresh}).ok());
  }
  void set(const char* key, const std::string& value) {
    ASSERT_TRUE(setting_set(*app->state.pool, key, value).ok());
  }
  // The last request's raw body and target.
  fakecloud::LoggedRequest last() {
    // A fatal assertion can't be used in a function that returns a value, so an empty log records
    // a failure and yields a blank request instead of calling back() on nothing.
    auto all = fake.requests();
    EXPECT_FALSE(all.empty());
    return all.empty() ? fakecloud::LoggedRequest{} : all.back();
  }

  FakeCloud fake;
};

TEST_F(BillingCommands, EstimateFillsEveryMemberFromArgumentsAndSettings) {
  set("model_video", "seed-video");
  set("model_image", "seed-image");
  set("model_llm", "seed-llm");
  struct Case {
    Json args;
    Json body;
  };
  // The kind picks the model setting by exact match: "tts" sends an empty model, while "Image"
  // with a capital and "voice_clone" fall back to the video model. A missing or null number
  // becomes 0. A missing resolution becomes 720p, but an explicit empty one is kept.
  const Case cases[] = {
      {{{"kind", "video"}, {"durationS", 10}},
       {{"chars", 0}, {"duration_s", 10}, {"kind", "video"}, {"model", "seed-video"}, {"n", 0}, {"quality", ""},
        {"resolution", "720p"}}},
      {{{"kind", "tts"}, {"chars", 42}},
       {{"chars", 42}, {"duration_s", 0}, {"kind", "tts"}, {"model", ""}, {"n", 0}, {"quality", ""},
        {"resolution", "720p"}}},
      {{{"kind", "image"}, {"n", 4}, {"quality", "hd"}},
       {{"chars", 0}, {"duration_s", 0}, {"kind", "image"}, {"model", "seed-image"}, {"n", 4}, {"quality", "hd"},
        {"resolution", "720p"}}},
      {{{"kind", "llm"}},
       {{"chars", 0}, {"duration_s", 0}, {"kind", "llm"}, {"model", "seed-llm"}, {"n", 0}, {"quality", ""},
        {"resolution", "720p"}}},
      {{{"kind", "Image"}, {"durationS", nullptr}},
       {{"chars", 0}, {"duration_s", 0}, {"kind", "Image"}, {"model", "seed-video"}, {"n", 0}, {"quality", ""},
        {"resolution", "720p"}}},
      {{{"kind", "voice_clone"}, {"resolution", ""}},
       {{"chars", 0}, {"duration_s", 0}, {"kind", "voice_clone"}, {"model", "seed-video"}, {"n", 0}, {"quality", ""},
        {"resolution", ""}}},
  };
  for (const auto& c : cases) {
    Json reply = ok("ai_estimate", c.args);
    EXPECT_TRUE(reply.contains("credits")) << reply.dump();
    auto request = last();
    EXPECT_EQ(request.path, "/v1/ai/estimate");
    // Comparing raw text rather than parsed JSON also pins key order and number formatting.
    EXPECT_EQ(request.body, json_dump(c.body)) << c.args.dump();  // keys in byte order
  }
}

TEST_F(BillingCommands, EstimateTakesTheStoredResolutionEvenWhenEmpty) {
  set("resolution", "1080p");
  ok("ai_estimate", {{"kind", "video"}});
  EXPECT_EQ(last().json()["resolution"], "1080p");
  set("resolution", "");
  ok("ai_estimate", {{"kind", "video"}});
  EXPECT_EQ(last().json()["resolution"], "");
}

TEST_F(BillingCommands, EstimateRefusesAFractionalDuration) {
  Reply r = call("ai_estimate", {{"kind", "video"}, {"durationS", 7.5}});
  EXPECT_EQ(r.kind, Reply::Kind::Rejected);
  EXPECT_TRUE(fake.requests().empty());
}

TEST_F(BillingCommands, UsageSummaryAsksForTheDaysGiven) {
  struct Case {
    Json args;
    const char* query;
  };
  // Only a missing argument gives 30; negative and zero values reach the server unclamped.
  for (auto c : {Case{Json::object(), "days=30"}, Case{{{"days", -1}}, "days=-1"}, Case{{{"days", 0}}, "days=0"},
                 Case{{{"days", 365}}, "days=365"}}) {
    ok("ai_usage_summary", c.args);
    auto request = last();
    EXPECT_EQ(request.path, "/v1/ai/usage/summary");
    EXPECT_EQ(request.query, c.query);
  }
}

TEST_F(BillingCommands, RepliesPassThroughUnchanged) {
  Json summary = {{"items", {{{"day", "2026-12-01"}, {"credits", 3}}}}, {"total_calls", 1}, {"total_credits", 3}};
  fake.script("GET", "/v1/ai/usage/summary", FakeReply::json(200, summary));
  EXPECT_EQ(ok("ai_usage_summary"), summary);
  // A successful reply that isn't JSON becomes null instead of an error.
  fake.script("GET", "/v1/orders", FakeReply::text(200, "not json"));
  EXPECT_EQ(ok("orders_list"), Json(nullptr));
}

TEST_F(BillingCommands, CreditOrderBodyKeysComeInByteOrder) {
  Json order = ok("order_create_credits", {{"credits", 2000}});
  EXPECT_EQ(last().body, R"({"credits":2000,"pay_provider":"wechat","type":"credits"})");
  // Only an absent provider defaults to "wechat". The negative amount is passed on for the server
  // to judge, whereas the fraction below is rejected.
  ok("order_create_credits", {{"credits", -5}, {"provider", ""}});
  EXPECT_EQ(last().body, R"({"credits":-5,"pay_provider":"","type":"credits"})");
  EXPECT_EQ(call("order_create_credits", {{"credits", 1.5}}).kind, Reply::Kind::Rejected);

  std::string id = order["order_id"];
  EXPECT_EQ(ok("order_get", {{"orderId", id}})["status"], "pending");
  EXPECT_TRUE(ok("order_pay", {{"orderId", id}})["payment"].contains("code_url"));
  EXPECT_EQ(ok("order_pay_mock", {{"orderId", id}})["status"], "paid");
  // Only the first order was paid, so its 2000 credits count towards the 2100 and the second order
  // adds nothing.
  EXPECT_EQ(fake.service().credits("mei@example.com"), 2100);
  // The two accepted orders are listed; the rejected 1.5 created none.
  EXPECT_EQ(ok("orders_list")["items"].size(), 2u);
}

TEST_F(BillingCommands, OrderIdTravelsAsOneEncodedSegment) {
  struct Case {
    const char* command;
    const char* method;
    const char* id;
    const char* path;
  };
  // Reserved characters are escaped so an id can't add a segment or start a query: "a/b?" becomes
  // "a%2Fb%3F". Letters, digits and "-_.~" stay as they are, and other text is escaped per UTF-8
  // byte.
  const Case cases[] = {
      {"order_get", "GET", "a/b?", "/v1/orders/a%2Fb%3F"},
      {"order_pay", "POST", "a/b?", "/v1/orders/a%2Fb%3F/pay"},
      {"order_pay_mock", "POST", "x#y%z", "/v1/orders/x%23y%25z/pay-mock"},
      {"order_get", "GET", "ord-12_A.b~", "/v1/orders/ord-12_A.b~"},
      {"order_get", "GET", "订单", "/v1/orders/%E8%AE%A2%E5%8D%95"},
  };
  for (const auto& c : cases) {
    fake.script(c.method, c.path, FakeReply::json(200, {{"ok", true}}));
    EXPECT_EQ(ok(c.command, {{"orderId", c.id}}), Json({{"ok", true}})) << c.id;
    EXPECT_EQ(last().path, c.path);
    EXPECT_EQ(last().query, "");
  }
}

TEST_F(BillingCommands, DotSegmentsAndEmptyOrderIdsAreRefused) {
  // Escaping leaves dots alone, so "." and ".." would still act as path navigation, and an empty
  // id would leave no segment at all.
  for (const char* id : {".", "..", ""}) {
    EXPECT_EQ(fails("order_get", {{"orderId", id}})["code"], "E_PARAM") << id;
    EXPECT_EQ(fails("order_pay", {{"orderId", id}})["code"], "E_PARAM") << id;
  }
  EXPECT_TRUE(fake.requests().empty());
}

TEST_F(BillingCommands, SignedOutEveryCommandFailsAndSendsNothing) {
  tokens->clear();
  const std::pair<const char*, Json> calls[] = {
      {"ai_estimate", {{"kind", "video"}}}, {"ai_usage_summary", Json::object()},
      {"orders_list", Json::object()},      {"order_create_credits", {{"credits", 10}}},
      {"order_get", {{"orderId", "o1"}}},   {"order_pay", {{"orderId", "o1"}}},
      {"order_pay_mock", {{"orderId", "o1"}}},
  };
  // The arguments are well formed, so the missing login is what stops each command.
  for (const auto& [name, args] : calls)
    EXPECT_EQ(fails(name, args), Json({{"code", "E_NOT_LOGGED_IN"}, {"detail", "login required"}})) << name;
  EXPECT_TRUE(fake.requests().empty());
}

TEST_F(BillingCommands, ExpiredSessionFailsWithoutSigningOut) {
  fake.service().expire_access_tokens();
  // With the access token expired and the refresh refused, the command reports its own code rather
  // than the server's E_AUTH, and the stored tokens stay.
  fake.script("POST", "/v1/auth/refresh", FakeReply::json(401, {{"code", "E_AUTH"}, {"message", "no"}}));
  EXPECT_EQ(fails("orders_list")["code"], "E_AUTH_EXPIRED");
  EXPECT_TRUE(tokens->load().has_value());
}

}  // namespace
}  // namespace vistora
