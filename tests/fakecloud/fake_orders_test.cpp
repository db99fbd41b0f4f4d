/*
 * Drives the order routes of the fake cloud through the real cloud client, with each test starting
 * its own server. A helper signs an account in directly on the service and puts the tokens in the
 * store its client reads, so requests go out authorised. The tests follow an order from pending to
 * paid, then check that accounts cannot reach each other's orders.
 */
#include <gtest/gtest.h>

#include "cloud/cloud_client.hpp"
#include "fakecloud/fake_cloud.hpp"
#include "fakecloud/fake_service.hpp"
#include "platform/memory_token_store.hpp"

namespace fakecloud {
namespace {

using vistora::cloud_request_authed;

// One signed-in client of the fake per account.
struct Buyer {
  // Declared before client because members are initialised in this order and the client is built
  // from the store.
  std::shared_ptr<vistora::MemoryTokenStore> store = std::make_shared<vistora::MemoryTokenStore>();
  vistora::CloudClient client;

  Buyer(FakeCloud& fake, const std::string& email) : client(vistora::cloud_client_new(fake.base_url(), store)) {
    auto pair = fake.service().sign_in(email);
    // EXPECT is used since the fatal ASSERT macros cannot be used in a constructor.
    EXPECT_TRUE(store->save({pair.access, pair.refresh}).ok());
  }
  // A failed request is recorded and gives a null Json, so the test runs on to its later checks.
  Json ok(const char* method, const std::string& path, const Json& body = nullptr) {
    auto reply = cloud_request_authed(client, method, path, body);
    EXPECT_TRUE(reply.ok()) << method << " " << path;
    return reply.ok() ? *reply : Json();
  }
  // Returns the error code, or "answered" when the request unexpectedly succeeds, so a mismatch is
  // readable in the output.
  std::string fails(const char* method, const std::string& path) {
    auto reply = cloud_request_authed(client, method, path);
    return std::string(reply.ok() ? "answered" : reply.error().code);
  }
};

Json credits_order(int64_t credits) { return {{"type", "credits"}, {"credits", credits}, {"pay_provider", "wechat"}}; }

TEST(FakeOrders, AnOrderCostsAFenACreditAndStaysPendingUntilPaid) {
  FakeCloud fake;
  Buyer ann(fake, "ann@x.io");
  Json order = ann.ok("POST", "/v1/orders", credits_order(2000));
  std::string id = order["order_id"];
  EXPECT_EQ(order["amount_cents"], 2000);
  EXPECT_EQ(order["status"], "pending");
  EXPECT_FALSE(order["payment"]["code_url"].get<std::string>().empty());
  EXPECT_EQ(order["created_at"].get<std::string>().size(), 20u);  // 2026-01-02T03:04:05Z
  EXPECT_EQ(ann.ok("GET", "/v1/orders/" + id)["status"], "pending");
  EXPECT_EQ(ann.ok("POST", "/v1/orders/" + id + "/pay")["payment"], order["payment"]);
  // Still the 100 credits every new account starts with: creating an order and asking for its
  // payment link add nothing.
  EXPECT_EQ(fake.service().credits("ann@x.io"), 100);

  EXPECT_EQ(ann.ok("POST", "/v1/orders/" + id + "/pay-mock")["status"], "paid");
  EXPECT_EQ(ann.ok("POST", "/v1/orders/" + id + "/pay-mock")["status"], "paid");
  EXPECT_EQ(fake.service().credits("ann@x.io"), 2100) << "a second payment credits nothing more";
  EXPECT_EQ(ann.ok("GET", "/v1/orders/" + id)["status"], "paid");
}

TEST(FakeOrders, EachAccountSeesAndPaysOnlyItsOwnOrdersNewestFirst) {
  FakeCloud fake;
  Buyer ann(fake, "ann@x.io"), bo(fake, "bo@x.io");
  std::vector<std::string> made;
  // Eleven orders let the numbers pass from one digit to two, where plain text order would put
  // ord-10 before ord-9.
  for (int64_t credits : {1000, 5000, 10000, 1000, 2000, 1000, 1000, 1000, 1000, 1000, 1000})
    made.push_back(ann.ok("POST", "/v1/orders", credits_order(credits))["order_id"]);
  bo.ok("POST", "/v1/orders", credits_order(1000));

  Json items = ann.ok("GET", "/v1/orders")["items"];
  ASSERT_EQ(items.size(), made.size());
  for (size_t i = 0; i < made.size(); ++i) EXPECT_EQ(items[i]["order_id"], made[made.size() - 1 - i]) << i;
  EXPECT_EQ(bo.ok("GET", "/v1/orders")["items"].size(), 1u);

  // The empty suffix reads the order itself and so goes out as GET, while the two payment paths
  // are POST.
  for (const char* path : {"", "/pay", "/pay-mock"}) {
    const char* method = *path ? "POST" : "GET";
    EXPECT_EQ(bo.fails(method, "/v1/orders/" + made[0] + path), "E_NOT_FOUND") << path;
  }
  // Bo's refused pay-mock must have credited neither the owner nor the caller.
  EXPECT_EQ(fake.service().credits("ann@x.io"), 100);
  EXPECT_EQ(fake.service().credits("bo@x.io"), 100);
}

}  // namespace
}  // namespace fakecloud
