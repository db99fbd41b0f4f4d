/*
 * Drives the cloud client over HTTP against a fake server and checks its rules for addresses,
 * error codes, token refresh, redirects, time and size. A test scripts the replies for a method
 * and path; each is used once, in order, and later requests go to the fake's own service. The
 * client's result is then compared with the requests the fake has logged. Clients made in one test
 * share a token store, through which a refreshed session reaches them all.
 */
#include "cloud/cloud_client.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "fakecloud/fake_cloud.hpp"
#include "fakecloud/fake_service.hpp"
#include "platform/memory_token_store.hpp"

namespace vistora {
namespace {

using fakecloud::FakeCloud;
using fakecloud::Reply;
using namespace std::chrono_literals;

class CloudClientTest : public ::testing::Test {
 protected:
  CloudClient client(std::string_view suffix = "") {
    // Every call makes a new client, so tests that send several requests show that the session
    // lives in the store and not in the client.
    return cloud_client_new(fake.base_url() + std::string(suffix), store);
  }
  Tokens sign_in() {
    // Signs in at the fake's service directly and not over HTTP, so the request log is still empty
    // when a test starts to count.
    auto pair = fake.service().sign_in("mei@example.com");
    Tokens tokens{pair.access, pair.refresh};
    EXPECT_TRUE(store->save(tokens).ok());
    return tokens;
  }

  FakeCloud fake;
  std::shared_ptr<MemoryTokenStore> store = std::make_shared<MemoryTokenStore>();
};

TEST_F(CloudClientTest, TrailingSlashesOfTheBaseAreDropped) {
  sign_in();
  // Left in place, the three slashes would make the path "////v1/me".
  ASSERT_TRUE(cloud_request_authed(client("///"), "GET", "/v1/me").ok());
  ASSERT_EQ(fake.requests().size(), 1u);
  EXPECT_EQ(fake.requests()[0].path, "/v1/me");
}

TEST_F(CloudClientTest, EmptyBaseFailsWithoutSending) {
  // The request needs no token, so the failure comes from the empty address alone.
  auto r = cloud_request(cloud_client_new("", store), "GET", "/healthz");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, code::NETWORK);
  EXPECT_TRUE(fake.requests().empty());
}

// Plain http to a host other than the local machine is a PARAM error, whatever the case of the
// scheme. Another scheme or none at all is a NETWORK error. The sign-in matters: without tokens
// the requests would fail for that reason instead.
TEST_F(CloudClientTest, BaseUrlsThatMustNotCarrySecrets) {
  sign_in();
  struct Case {
    std::string base;
    std::string_view code;
  } cases[] = {
      {"http://example.com", code::PARAM},
      {"HTTP://api.example.com/", code::PARAM},
      {"ftp://127.0.0.1:" + std::to_string(fake.port()), code::NETWORK},
      {"127.0.0.1:" + std::to_string(fake.port()), code::NETWORK},
      {"file:///etc", code::NETWORK},
  };
  for (const auto& c : cases) {
    auto r = cloud_request_authed(cloud_client_new(c.base, store), "GET", "/v1/me");
    ASSERT_FALSE(r.ok()) << c.base;
    EXPECT_EQ(r.error().code, c.code) << c.base << ": " << r.error().detail;
  }
  // The ftp and schemeless addresses use the fake's real port, so a request sent in spite of the
  // rule would show up here.
  EXPECT_TRUE(fake.requests().empty());
  // Plain http stays allowed for localhost, which local servers such as this fake depend on.
  EXPECT_TRUE(cloud_request(cloud_client_new("http://localhost:" + std::to_string(fake.port()), store), "GET",
                            "/healthz")
                  .ok());
}

// A known code in the body decides, not the status: E_QUOTA gives QUOTA with 500 as well as with
// 400. Codes are matched with their case, and an unknown or non-string code gives SERVER. A
// message is kept if it is a string, even an empty one; otherwise the detail is "server error".
TEST_F(CloudClientTest, FailedRepliesMapToTheirCode) {
  struct Case {
    int status;
    std::string body;
    std::string_view code;
    std::string detail;
  } cases[] = {
      {500, R"({"code":"E_QUOTA","message":"quota used"})", code::QUOTA, "quota used"},
      {400, R"({"code":"E_QUOTA","message":"quota used"})", code::QUOTA, "quota used"},
      {400, R"({"code":"E_CODE_INVALID","message":"x"})", code::SERVER, "x"},
      {400, R"({"code":"E_CODE_INVALID"})", code::SERVER, "server error"},
      {403, R"({"code":"E_AUTH"})", code::AUTH, "server error"},
      {409, R"({"code":"E_CONFLICT","message":"taken"})", code::CONFLICT, "taken"},
      {400, R"({"code":"e_quota","message":"m"})", code::SERVER, "m"},
      {400, R"({"code":42,"message":"m"})", code::SERVER, "m"},
      {400, R"({"message":""})", code::SERVER, ""},
      {400, R"({"message":7})", code::SERVER, "server error"},
      {500, "null", code::SERVER, "server error"},
      {502, "<html>bad gateway</html>", code::SERVER, "server error"},
      {401, R"({"code":"E_AUTH","message":"wrong password"})", code::AUTH, "wrong password"},
  };
  for (const auto& c : cases) {
    fake.script("POST", "/v1/auth/login", Reply::text(c.status, c.body, "application/json"));
    auto r = cloud_request(client(), "POST", "/v1/auth/login", Json{{"email", "a"}});
    ASSERT_FALSE(r.ok()) << c.body;
    EXPECT_EQ(r.error(), app_err(c.code, c.detail)) << c.body;
  }
  EXPECT_EQ(fake.count("POST", "/v1/auth/refresh"), 0u);  // no refresh without a session
}

// A 200 reply never fails because of its text: an empty body, a body that is not JSON and valid
// JSON with text after it all answer null. In the last case the invalid byte FF is replaced by
// U+FFFD while the valid two-byte letter before it is kept.
TEST_F(CloudClientTest, SuccessfulRepliesAnswerTheirJsonOrNull) {
  struct Case {
    std::string body;
    Json expected;
  } cases[] = {
      {R"( {"ok":true} )", Json{{"ok", true}}},
      {"", Json()},
      {"not json", Json()},
      {R"({"a":1} trailing)", Json()},
      {"\"caf\xC3\xA9 \xFF\"", Json("caf\xC3\xA9 \xEF\xBF\xBD")},
  };
  for (const auto& c : cases) {
    fake.script("GET", "/healthz", Reply::text(200, c.body));
    auto r = cloud_request(client(), "GET", "/healthz");
    ASSERT_TRUE(r.ok()) << c.body << ": " << r.error().detail;
    EXPECT_EQ(*r, c.expected) << c.body;
  }
}

TEST_F(CloudClientTest, BodiesAreCompactWithKeysInByteOrderAndNoToken) {
  sign_in();
  Json body = Json::object();
  // The keys go in out of order at both levels, so the expected body proves that they are sorted
  // on the way out.
  body["zeta"] = 1;
  body["alpha"] = Json{{"y", 2}, {"b", 3}};
  ASSERT_TRUE(cloud_request(client(), "POST", "/v1/auth/password/forgot", body).ok());
  auto logged = fake.requests().at(0);
  EXPECT_EQ(logged.body, R"({"alpha":{"b":3,"y":2},"zeta":1})");
  EXPECT_EQ(logged.header("Content-Type"), "application/json");
  // A token is stored, yet the plain request function must not send it.
  EXPECT_FALSE(logged.header("Authorization"));
}

TEST_F(CloudClientTest, AuthorisedRequestsCarryTheStoredToken) {
  Tokens tokens = sign_in();
  auto me = cloud_request_authed(client(), "GET", "/v1/me");
  ASSERT_TRUE(me.ok()) << me.error().detail;
  EXPECT_EQ((*me)["credits_balance"], 100);
  EXPECT_EQ(fake.requests().at(0).header("Authorization"), "Bearer " + tokens.access);
}

TEST_F(CloudClientTest, WithoutTokensNothingIsSent) {
  auto r = cloud_request_authed(client(), "GET", "/v1/me");
  ASSERT_FALSE(r.ok());
  // The missing session is noticed before anything is sent, and its code differs from the one for
  // a session that has expired.
  EXPECT_EQ(r.error(), app_err(code::NOT_LOGGED_IN, "login required"));
  EXPECT_TRUE(fake.requests().empty());
}

TEST_F(CloudClientTest, ConcurrentRefusalsShareOneRefresh) {
  Tokens old = sign_in();
  // Only the server knows that the access token has expired. The store still holds it, so each
  // client learns of it from the 401.
  fake.service().expire_access_tokens();
  // Both first sends are held until both have arrived, so both meet 401.
  fake.script("GET", "/v1/me", Reply::service().gathering(2));
  fake.script("GET", "/v1/me", Reply::service().gathering(2));
  Result<Json> a = Json(), b = Json();
  // Separate clients: the refresh lock belongs to the process, not to a client.
  std::thread first([&] { a = cloud_request_authed(client(), "GET", "/v1/me"); });
  // Whichever thread comes second to the refresh must take up the token the first one stored, not
  // spend another refresh.
  std::thread second([&] { b = cloud_request_authed(client(), "GET", "/v1/me"); });
  first.join();
  second.join();
  ASSERT_TRUE(a.ok()) << a.error().detail;
  ASSERT_TRUE(b.ok()) << b.error().detail;
  EXPECT_EQ(fake.count("POST", "/v1/auth/refresh"), 1u);
  // Two refused sends and two repeats make four; the single refresh is counted on its own.
  EXPECT_EQ(fake.count("GET", "/v1/me"), 4u);
  auto now = store->load();
  ASSERT_TRUE(now);
  EXPECT_NE(now->access, old.access);
  // The last request is one of the repeats, and it must carry the token that is now in the store.
  EXPECT_EQ(fake.requests().back().header("Authorization"), "Bearer " + now->access);
}

// A refresh refused with 401 or 403 means that the session has expired, whatever the body says:
// its E_QUOTA code is ignored. The stored tokens are left as they were.
TEST_F(CloudClientTest, RefusedRefreshKeepsTheTokens) {
  for (int status : {401, 403}) {
    Tokens tokens = sign_in();
    fake.script("GET", "/v1/me", Reply::json(401, Json{{"code", "E_AUTH"}}));
    fake.script("POST", "/v1/auth/refresh", Reply::json(status, Json{{"code", "E_QUOTA"}, {"message", "m"}}));
    auto r = cloud_request_authed(client(), "GET", "/v1/me");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), app_err(code::AUTH_EXPIRED, "session expired, login again"));
    EXPECT_EQ(store->load(), tokens);
    // The refresh is the last request logged, so the original one was not repeated after it
    // failed. The refresh token travels in the body and no Authorization header goes with it.
    auto refresh = fake.requests().back();
    EXPECT_EQ(refresh.path, "/v1/auth/refresh");
    EXPECT_EQ(refresh.body, R"({"refresh_token":")" + tokens.refresh + "\"}");
    EXPECT_FALSE(refresh.header("Authorization"));
  }
}

TEST_F(CloudClientTest, RefreshReplyWithoutTokensIsRefused) {
  Tokens tokens = sign_in();
  fake.script("GET", "/v1/me", Reply::json(401, Json::object()));
  // The reply succeeds but brings only a refresh token. Storing half a pair would break the
  // session, so the old tokens must stay and the first request is not sent again.
  fake.script("POST", "/v1/auth/refresh", Reply::json(200, Json{{"tokens", {{"refresh_token", "r2"}}}}));
  auto r = cloud_request_authed(client(), "GET", "/v1/me");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), app_err(code::SERVER, "no tokens in response"));
  EXPECT_EQ(store->load(), tokens);
  EXPECT_EQ(fake.count("GET", "/v1/me"), 1u);
}

// The refresh is not scripted, so the fake's service grants it. The repeated request meets a
// second 401, which is mapped like any other failed reply; one refresh per call keeps the client
// from looping.
TEST_F(CloudClientTest, ASecondRefusalIsMappedWithoutAnotherRefresh) {
  sign_in();
  fake.script("GET", "/v1/me", Reply::json(401, Json::object()));
  fake.script("GET", "/v1/me", Reply::json(401, Json{{"code", "E_AUTH"}, {"message", "no"}}));
  auto r = cloud_request_authed(client(), "GET", "/v1/me");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), app_err(code::AUTH, "no"));
  EXPECT_EQ(fake.count("POST", "/v1/auth/refresh"), 1u);
  EXPECT_EQ(fake.count("GET", "/v1/me"), 2u);
}

TEST_F(CloudClientTest, ABodyThatBreaksOffIsANetworkFailureOnSuccessOnly) {
  // The status arrives but the body breaks off. With 200 the missing data makes the whole call a
  // network failure.
  fake.script("GET", "/healthz", Reply::json(200, Json{{"ok", true}, {"pad", std::string(200, 'x')}}).dropped());
  auto ok_status = cloud_request(client(), "GET", "/healthz");
  ASSERT_FALSE(ok_status.ok());
  EXPECT_EQ(ok_status.error().code, code::NETWORK);

  fake.script("GET", "/healthz", Reply::json(500, Json{{"code", "E_QUOTA"}}).dropped());
  auto failed_status = cloud_request(client(), "GET", "/healthz");
  ASSERT_FALSE(failed_status.ok());
  // With a failed status the call has its answer already, so it stays a server error. The cut-off
  // body is not trusted for its E_QUOTA code.
  EXPECT_EQ(failed_status.error(), app_err(code::SERVER, "server error"));
}

TEST_F(CloudClientTest, ASlowReplyRunsIntoTheTimeLimit) {
  fake.script("GET", "/healthz", Reply::json(200, Json{{"ok", true}}).after(30s));
  // The limit of 300 ms is far below the reply's delay of 30 s, so the call must end by the limit.
  auto quick = cloud_client_new(fake.base_url(), store, 300ms);
  auto r = cloud_request(quick, "GET", "/healthz");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, code::NETWORK);
}

// Another port already counts as another server, also when the location leaves out the scheme. The
// authorised GETs would leak the token. The POSTs would leak their body, because 307 and 308
// repeat the method and body, so login and refresh are refused even without a token.
TEST_F(CloudClientTest, TokensAndBodiesNeverFollowARedirectToAnotherServer) {
  sign_in();
  FakeCloud other;
  std::string elsewhere = other.base_url();
  std::string same_host_other_port = "http://localhost:" + std::to_string(other.port());
  struct Case {
    std::string method, path, location;
    int status;
    bool authed;
  } cases[] = {
      {"GET", "/v1/me", elsewhere + "/v1/me", 302, true},
      {"GET", "/v1/me", same_host_other_port + "/v1/me", 301, true},
      {"POST", "/v1/auth/login", elsewhere + "/v1/auth/login", 307, false},
      {"POST", "/v1/auth/refresh", elsewhere + "/v1/auth/refresh", 308, false},
      {"POST", "/v1/upload", "//127.0.0.1:" + std::to_string(other.port()) + "/v1/upload", 307, true},
  };
  for (const auto& c : cases) {
    fake.script(c.method, c.path, Reply::redirect(c.location, c.status));
    std::optional<Json> body;
    // The GET cases carry no body, so the token alone must be enough to stop them.
    if (c.method == "POST") body = Json{{"password", "secret"}};
    auto r = c.authed ? cloud_request_authed(client(), c.method, c.path, body)
                      : cloud_request(client(), c.method, c.path, body);
    ASSERT_FALSE(r.ok()) << c.location;
    EXPECT_EQ(r.error().code, code::NETWORK) << c.location;
    EXPECT_NE(r.error().detail.find("redirect to another server"), std::string::npos) << r.error().detail;
  }
  // An error alone would not prove much; the empty log shows that nothing reached the second
  // server before the refusal.
  EXPECT_TRUE(other.requests().empty());
}

// Both forms of location are covered, a bare path and a full address on the same server. The token
// goes along on the GET, and the 307 sends the POST again with its body unchanged.
TEST_F(CloudClientTest, RedirectsWithinTheServerAreFollowedWithTheToken) {
  Tokens tokens = sign_in();
  fake.script("GET", "/v1/old", Reply::redirect("/v1/me", 302));
  fake.script("POST", "/v1/auth/password/old", Reply::redirect(fake.base_url() + "/v1/auth/password/forgot", 307));
  auto me = cloud_request_authed(client(), "GET", "/v1/old");
  ASSERT_TRUE(me.ok()) << me.error().detail;
  EXPECT_EQ((*me)["credits_balance"], 100);
  EXPECT_EQ(fake.requests().back().header("Authorization"), "Bearer " + tokens.access);
  auto forgot = cloud_request(client(), "POST", "/v1/auth/password/old", Json{{"email", "a@b.c"}});
  ASSERT_TRUE(forgot.ok()) << forgot.error().detail;
  EXPECT_EQ(fake.requests().back().body, R"({"email":"a@b.c"})");
}

// The counterpart to the refusals above: with neither token nor body there is nothing to give
// away, so the redirect to the other server is followed and its answer returned.
TEST_F(CloudClientTest, AnUnauthenticatedBodilessRequestMayBeRedirectedElsewhere) {
  FakeCloud other;
  other.script("GET", "/healthz", Reply::json(200, Json{{"ok", true}}));
  fake.script("GET", "/healthz", Reply::redirect(other.base_url() + "/healthz"));
  auto r = cloud_request(client(), "GET", "/healthz");
  ASSERT_TRUE(r.ok()) << r.error().detail;
  EXPECT_EQ(*r, (Json{{"ok", true}}));
}

TEST_F(CloudClientTest, RepliesLargerThanTheLimitAreRefused) {
  // A length announced in advance can be refused at once, but without one the client has to count
  // what arrives. Both ways must end in the same error, one byte over the limit.
  for (bool announced : {true, false}) {
    Reply big = Reply::pattern(kCloudReplyMaxBytes + 1);
    if (!announced) big.unannounced();
    fake.script("GET", "/healthz", big);
    auto r = cloud_request(client(), "GET", "/healthz");
    ASSERT_FALSE(r.ok()) << announced;
    EXPECT_EQ(r.error(), app_err(code::NETWORK, "the reply is larger than 16 MiB; refused")) << announced;
  }
  // Two brackets around the limit less two spaces make a body of exactly the allowed size. It must
  // pass and parse as an empty array, which shows that the limit itself is still accepted.
  fake.script("GET", "/healthz", Reply::text(200, "[" + std::string(kCloudReplyMaxBytes - 2, ' ') + "]"));
  auto at_limit = cloud_request(client(), "GET", "/healthz");
  ASSERT_TRUE(at_limit.ok()) << at_limit.error().detail;
  EXPECT_EQ(*at_limit, Json::array());
}

TEST_F(CloudClientTest, RedirectsToOtherSchemesAreRefused) {
  // This request has no token and no body, so it could be redirected to another web server; the
  // file scheme is refused all the same.
  fake.script("GET", "/healthz", Reply::redirect("file:///etc/passwd"));
  auto r = cloud_request(client(), "GET", "/healthz");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, code::NETWORK);
}

}  // namespace
}  // namespace vistora
