/*
 * Checks sign-up, sign-in, sign-out, password reset and account status, and how the app describes
 * its device. Commands run through the app against a fake cloud, whose scripted replies stand for
 * failures and odd answers. Three pieces of state matter throughout: the stored token pair, the
 * device id in the settings, and the running project access server, which has to stop when the
 * session ends. Tests compare the reply with that state and with the requests the fake logged,
 * since several rules are about sending nothing.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/ids.hpp"
#include "fakecloud/fake_cloud.hpp"
#include "fakecloud/fake_service.hpp"
#include "services/device.hpp"
#include "services/settings.hpp"
#include "support/app_fixture.hpp"
#include "support/scoped_env.hpp"

namespace vistora {
namespace {

using fakecloud::FakeCloud;
using FakeReply = fakecloud::Reply;

// A port on this computer where nothing listens.
constexpr const char* kUnreachable = "http://127.0.0.1:1";

// Starts signed out but pointed at the fake, so tests that need a session ask for one.
class AuthCommands : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    use_base(fake.base_url());
  }
  void use_base(const std::string& url) { ASSERT_TRUE(setting_set(*app->state.pool, "server_base_url", url).ok()); }
  // Gets a pair straight from the fake's service and saves it, so the sign-in commands play no
  // part in tests about something else.
  void sign_in_directly() {
    auto pair = fake.service().sign_in("mei@example.com");
    ASSERT_TRUE(tokens->save({pair.access, pair.refresh}).ok());
  }
  // Goes through the whole log without stopping, so a later request to the same path wins over an
  // earlier one.
  Json last_body(std::string_view path) {
    for (auto& r : fake.requests())
      if (r.path == path) last_ = r.json();
    return last_;
  }
  std::string stored_device_id() { return setting_get_or(*app->state.pool, "device_id", ""); }

  FakeCloud fake;
  Json last_;
};

// The nickname is left out by the caller but sent as "", so the cloud always finds the key. The
// fingerprint sent must be the id that was stored, or the next sign-in would look like another
// device.
TEST_F(AuthCommands, RegisterWithoutNicknameSendsEmptyTextAndStoresThePair) {
  Json id = ok("auth_register", {{"email", "mei@example.com"}, {"password", "secret123"}});
  EXPECT_TRUE(id.is_string());
  EXPECT_FALSE(id.get<std::string>().empty());
  Json body = last_body("/v1/auth/register");
  EXPECT_EQ(body["nickname"], "");
  EXPECT_EQ(body["email"], "mei@example.com");
  EXPECT_EQ(body["password"], "secret123");
  EXPECT_EQ(body["device_fingerprint"], stored_device_id());
  EXPECT_EQ(body["device_name"], device_name());
  EXPECT_TRUE(tokens->load().has_value());
}

TEST_F(AuthCommands, LoginSendsItsKeysInByteOrderAndKeepsTheDeviceId) {
  ok("auth_login", {{"email", "mei@example.com"}, {"password", "pw"}});
  // The raw text is needed here, because parsing it would lose the order in which the keys were
  // sent.
  std::string raw;
  for (auto& r : fake.requests())
    if (r.path == "/v1/auth/login") raw = r.body;
  EXPECT_LT(raw.find("device_fingerprint"), raw.find("device_name"));
  EXPECT_LT(raw.find("device_name"), raw.find("\"email\""));
  EXPECT_LT(raw.find("\"email\""), raw.find("password"));

  std::string first = stored_device_id();
  // No id was stored before, so the first sign-in made one; the second has to send the same one
  // again.
  EXPECT_TRUE(is_uuid_v7(first));
  auto stored = tokens->load();
  ASSERT_TRUE(stored.has_value());
  EXPECT_FALSE(stored->access.empty());
  EXPECT_FALSE(stored->refresh.empty());

  ok("auth_login", {{"email", "mei@example.com"}, {"password", "pw"}});
  EXPECT_EQ(last_body("/v1/auth/login")["device_fingerprint"], first);
  EXPECT_NE(tokens->load(), stored);  // the second login's pair replaced the first
}

// Only an empty id is replaced. Any other text is sent as it stands, even when it is not a UUID,
// so a device keeps its identity.
TEST_F(AuthCommands, StoredDeviceIdIsUsedAsItIsAndAnEmptyOneIsReplaced) {
  ASSERT_TRUE(setting_set(*app->state.pool, "device_id", "not-a-uuid").ok());
  ok("auth_login", {{"email", "a@b.c"}, {"password", "pw"}});
  EXPECT_EQ(last_body("/v1/auth/login")["device_fingerprint"], "not-a-uuid");

  ASSERT_TRUE(setting_set(*app->state.pool, "device_id", "").ok());
  ok("auth_login", {{"email", "a@b.c"}, {"password", "pw"}});
  EXPECT_TRUE(is_uuid_v7(last_body("/v1/auth/login")["device_fingerprint"]));
  EXPECT_TRUE(is_uuid_v7(stored_device_id()));
}

// A 200 reply without tokens is a failure and must not overwrite the working pair. The device id
// made for this request is kept all the same, so a second try uses the same one.
TEST_F(AuthCommands, ReplyWithoutTokensFailsKeepsTheEarlierPairAndTheNewDeviceId) {
  ASSERT_TRUE(tokens->save({"old-a", "old-r"}).ok());
  fake.script("POST", "/v1/auth/register", FakeReply::json(200, {{"user_id", "u1"}}));
  Json e = fails("auth_register", {{"email", "a@b.c"}, {"password", "pw"}, {"nickname", nullptr}});
  EXPECT_EQ(e, Json({{"code", "E_SERVER"}, {"detail", "no tokens in response"}}));
  EXPECT_EQ(tokens->load(), (Tokens{"old-a", "old-r"}));
  EXPECT_TRUE(is_uuid_v7(stored_device_id()));
}

// A 307 asks the client to repeat the same method and body at the new address, which here would
// hand the password to another server. The command fails instead, and the other fake's log stays
// empty.
TEST_F(AuthCommands, ALoginRedirectedToAnotherPortSendsNothingThereAndStoresNothing) {
  FakeCloud other;
  fake.script("POST", "/v1/auth/login", FakeReply::redirect(other.base_url() + "/v1/auth/login", 307));
  Json error = fails("auth_login", {{"email", "mei@example.com"}, {"password", "pw"}});
  EXPECT_EQ(error["code"], "E_NETWORK");
  EXPECT_TRUE(other.requests().empty());
  EXPECT_FALSE(tokens->load());
}

// The code is passed on unchanged, and the cloud's "message" becomes the "detail" of the error.
TEST_F(AuthCommands, ServiceCodesPassThrough) {
  fake.script("POST", "/v1/auth/register",
              FakeReply::json(409, {{"code", "E_CONFLICT"}, {"message", "already registered"}}));
  Json e = fails("auth_register", {{"email", "a@b.c"}, {"password", "pw"}, {"nickname", "Mei"}});
  EXPECT_EQ(e, Json({{"code", "E_CONFLICT"}, {"detail", "already registered"}}));
  EXPECT_EQ(last_body("/v1/auth/register")["nickname"], "Mei");
}

// Whatever the cloud answers, the caller gets null. The argument newPassword is sent as
// new_password.
TEST_F(AuthCommands, ForgotAndResetAnswerNullAndLeaveTheSessionAlone) {
  sign_in_directly();
  auto before = tokens->load();
  fake.script("POST", "/v1/auth/password/forgot", FakeReply::json(200, {{"sent", true}}));
  EXPECT_EQ(ok("auth_forgot", {{"email", "mei@example.com"}}), Json(nullptr));
  EXPECT_EQ(ok("auth_reset", {{"email", "mei@example.com"}, {"code", "123456"}, {"newPassword", "new-pw-1"}}),
            Json(nullptr));
  EXPECT_EQ(last_body("/v1/auth/password/reset"),
            Json({{"code", "123456"}, {"email", "mei@example.com"}, {"new_password", "new-pw-1"}}));
  EXPECT_EQ(tokens->load(), before);
}

TEST_F(AuthCommands, LogoutSendsTheRefreshTokenAndClears) {
  sign_in_directly();
  // Read before signing out, because the pair is gone afterwards.
  std::string refresh = tokens->load()->refresh;
  EXPECT_EQ(ok("auth_logout"), Json(nullptr));
  EXPECT_EQ(last_body("/v1/auth/logout"), Json({{"refresh_token", refresh}}));
  EXPECT_FALSE(tokens->load().has_value());
}

TEST_F(AuthCommands, LogoutWithoutTokensSendsNothing) {
  EXPECT_EQ(ok("auth_logout"), Json(nullptr));
  EXPECT_EQ(fake.count("POST", "/v1/auth/logout"), 0u);
}

// The address is changed after signing in, so there is a token to send but nobody to take it.
// Signing out locally must not depend on the cloud.
TEST_F(AuthCommands, LogoutWithTheCloudUnreachableStillClears) {
  sign_in_directly();
  use_base(kUnreachable);
  EXPECT_EQ(ok("auth_logout"), Json(nullptr));
  EXPECT_FALSE(tokens->load().has_value());
}

TEST_F(AuthCommands, LogoutStopsTheProjectAccessServer) {
  sign_in_directly();
  bool killed = false;
  // The callback stands in for stopping a real process, so the flag shows that sign-out ran it.
  app->mcp->store(6000, [&] { killed = true; });
  ok("auth_logout");
  EXPECT_TRUE(killed);
  EXPECT_FALSE(app->mcp->is_running());
}

// The reply for a signed-out user: the details are null, but credits are the number 0.
Json signed_out() {
  return {{"logged_in", false}, {"email", nullptr}, {"nickname", nullptr}, {"plan", nullptr}, {"credits", 0}};
}

// With no pair stored the answer is known already, so no request is made.
TEST_F(AuthCommands, StatusWithoutTokensAsksNothing) {
  EXPECT_EQ(ok("auth_status"), signed_out());
  EXPECT_TRUE(fake.requests().empty());
}

TEST_F(AuthCommands, StatusReadsTheAccount) {
  sign_in_directly();
  Json s = ok("auth_status");
  // Compared as text because JSON equality treats 100 and 100.0 as the same number, while the
  // dumps differ.
  EXPECT_EQ(s.dump(), Json({{"logged_in", true},
                            {"email", "mei@example.com"},
                            {"nickname", "mei@example.com"},
                            {"plan", "free"},
                            {"credits", 100}})
                          .dump());
}

// Text and 120.0 give 0 even though they look like 120. The largest signed value,
// 9223372036854775807, passes; one more no longer fits and gives 0 rather than wrapping to a
// negative number. A real negative balance is kept.
TEST_F(AuthCommands, StatusCreditsTakeOnlyASigned64BitInteger) {
  sign_in_directly();
  struct Case {
    const char* body;
    int64_t credits;
  };
  for (auto c : {Case{R"({"credits_balance":120})", 120}, Case{R"({"credits_balance":"120"})", 0},
                 Case{R"({"credits_balance":120.0})", 0}, Case{R"({"credits_balance":-5})", -5},
                 Case{R"({"credits_balance":9223372036854775807})", INT64_MAX},
                 Case{R"({"credits_balance":9223372036854775808})", 0}, Case{R"({})", 0}}) {
    // Sent as raw text so that forms such as 120.0 reach the command exactly as written.
    fake.script("GET", "/v1/me", FakeReply::text(200, c.body, "application/json"));
    Json s = ok("auth_status");
    EXPECT_EQ(s["credits"], c.credits) << c.body;
    EXPECT_EQ(s["logged_in"], true);
  }
  // A body of null is valid JSON with no fields. The request succeeded, so the user stays signed
  // in with empty details.
  fake.script("GET", "/v1/me", FakeReply::text(200, "null", "application/json"));
  EXPECT_EQ(ok("auth_status"),
            Json({{"logged_in", true}, {"email", nullptr}, {"nickname", nullptr}, {"plan", nullptr}, {"credits", 0}}));
}

// Being offline says nothing about the session, so the pair stays and only the details are
// missing.
TEST_F(AuthCommands, StatusOnNetworkFailureStaysSignedInWithoutDetails) {
  sign_in_directly();
  auto before = tokens->load();
  use_base(kUnreachable);
  EXPECT_EQ(ok("auth_status"),
            Json({{"logged_in", true}, {"email", nullptr}, {"nickname", nullptr}, {"plan", nullptr}, {"credits", 0}}));
  EXPECT_EQ(tokens->load(), before);
}

// Both replies are needed: after the 401 the app tries to refresh, and only the refusal of that
// ends the session. Clearing the pair and stopping the server then go together, as in a sign-out.
TEST_F(AuthCommands, StatusOnExpiredSessionSignsOutAndStopsTheServer) {
  sign_in_directly();
  bool killed = false;
  app->mcp->store(6000, [&] { killed = true; });
  fake.script("GET", "/v1/me", FakeReply::json(401, {{"code", "E_AUTH"}, {"message", "expired"}}));
  fake.script("POST", "/v1/auth/refresh", FakeReply::json(401, {{"code", "E_AUTH"}, {"message", "refused"}}));
  EXPECT_EQ(ok("auth_status"), signed_out());
  EXPECT_FALSE(tokens->load().has_value());
  EXPECT_TRUE(killed);
  size_t before = fake.requests().size();
  EXPECT_EQ(ok("auth_status"), signed_out());
  EXPECT_EQ(fake.requests().size(), before);  // nothing left to ask with
}

// A 500 is not about the session either, but here the cloud did answer, so the command reports the
// error instead of a status without details.
TEST_F(AuthCommands, StatusOnServerErrorFailsAndKeepsTheSession) {
  sign_in_directly();
  fake.script("GET", "/v1/me", FakeReply::json(500, {{"message", "boom"}}));
  EXPECT_EQ(fails("auth_status"), Json({{"code", "E_SERVER"}, {"detail", "boom"}}));
  EXPECT_TRUE(tokens->load().has_value());
}

// Each block has its own ScopedEnv, so no two settings of HOSTNAME are alive at once.
TEST(DeviceName, NamesTheHostAndTheSystem) {
  {
    // The trailing blank is kept, which is why two spaces stand before the bracket.
    ScopedEnv env("HOSTNAME", "studio-pc ");
    EXPECT_EQ(device_name(), "studio-pc  (linux)");
  }
  {
    // A variable that is set but empty is used as it is and gives an empty host.
    ScopedEnv env("HOSTNAME", "");
    EXPECT_EQ(device_name(), " (linux)");
  }
  {
    // A null value, unlike an empty one, makes the host come from elsewhere. The real name is
    // unknown here, so the test asks only that it is not empty and has no line break.
    ScopedEnv env("HOSTNAME", nullptr);
    std::string host = device_host_name();
    EXPECT_FALSE(host.empty());
    EXPECT_EQ(host.find('\n'), std::string::npos);
    EXPECT_EQ(device_name(), host + " (linux)");
  }
  {
    ScopedEnv env("HOSTNAME", "\xff\xfe");  // not UTF-8: the system's name instead
    EXPECT_NE(device_host_name(), "\xff\xfe");
  }
}

}  // namespace
}  // namespace vistora
