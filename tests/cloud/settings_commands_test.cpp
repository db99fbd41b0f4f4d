/*
 * Runs the settings and ai_models commands by name through a Dispatcher, with JSON arguments, and
 * compares whole replies. Each test gets its own App over a temporary data directory. The fixture
 * and the App share one in-memory token store, so a pair saved by the fixture is the sign-in the
 * commands see. Tests that need a server first point server_base_url at the FakeCloud, whose
 * request log then shows what was sent.
 */
#include <gtest/gtest.h>

#include "app/dispatcher.hpp"
#include "app/setup.hpp"
#include "commands/registry.hpp"
#include "fakecloud/fake_cloud.hpp"
#include "fakecloud/fake_service.hpp"
#include "platform/memory_token_store.hpp"
#include "support/temp_dir.hpp"

namespace vistora {
namespace {

using Scripted = fakecloud::Reply;

// Drops whatever the App emits, since these tests judge replies only.
class NoEvents final : public EventSink {
 public:
  void emit(std::string_view, const Json&) override {}
};

class SettingsCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetupOptions opts;
    opts.data_dir = dir.path();
    opts.events = std::make_shared<NoEvents>();
    // The fixture keeps its own pointer to this store, which lets sign_in and put_raw change what
    // the App reads after setup.
    opts.tokens = tokens;
    auto made = setup(std::move(opts));
    // A fatal failure ends SetUp here, before *made is read, and gtest then skips the test body.
    ASSERT_TRUE(made.ok()) << made.error();
    app = *made;
    dispatcher = std::make_unique<Dispatcher>(app, all_commands());
  }
  Reply call(std::string_view name, Json args = Json::object()) { return dispatcher->call(name, args); }
  // The helper returns void because ASSERT_EQ needs that; a failure ends the helper, not the test
  // that called it.
  void use_fake() { ASSERT_EQ(call("settings_set", {{"key", "server_base_url"}, {"value", fake.base_url()}}).kind, Reply::Kind::Value); }
  // Saves a pair issued by the fake service straight into the store, without going through a login
  // command.
  void sign_in() {
    auto pair = fake.service().sign_in("mei@example.com");
    ASSERT_TRUE(tokens->save({pair.access, pair.refresh}).ok());
  }
  static Json error(std::string_view code, std::string detail) { return app_err(code, std::move(detail)).to_json(); }

  // Members are destroyed in reverse order, so the dispatcher and this reference to the App go
  // before the fake server and the directory they work with. Keep dir and fake above them.
  TempDir dir;
  fakecloud::FakeCloud fake;
  std::shared_ptr<MemoryTokenStore> tokens = std::make_shared<MemoryTokenStore>();
  std::shared_ptr<App> app;
  std::unique_ptr<Dispatcher> dispatcher;
};

TEST_F(SettingsCommandsTest, SettingsGetOnAFreshDatabase) {
  auto reply = call("settings_get");
  ASSERT_EQ(reply.kind, Reply::Kind::Value);
  // The whole object is compared, so a model key that was not set must be absent, and numbers and
  // flags come back as strings.
  EXPECT_EQ(reply.value, (Json{{"server_base_url", VISTORA_DEFAULT_SERVER},
                               {"resolution", "720p"},
                               {"concurrency", "1"},
                               {"logged_in", "false"}}));
}

TEST_F(SettingsCommandsTest, SettingsGetShowsSetModelsAndTheSignIn) {
  call("settings_set", {{"key", "model_video"}, {"value", "fake-video-1"}});
  call("settings_set", {{"key", "server_base_url"}, {"value", ""}});
  sign_in();
  auto reply = call("settings_get");
  ASSERT_EQ(reply.kind, Reply::Kind::Value);
  // An empty address that was set stays empty; it does not fall back to VISTORA_DEFAULT_SERVER.
  EXPECT_EQ(reply.value["server_base_url"], "");
  EXPECT_EQ(reply.value["model_video"], "fake-video-1");
  EXPECT_FALSE(reply.value.contains("model_image"));
  EXPECT_EQ(reply.value["logged_in"], "true");
  // The sign-in is reported only as a flag: the access token must not occur anywhere in the reply.
  EXPECT_FALSE(json_dump(reply.value).find(tokens->load()->access) != std::string::npos);
}

TEST_F(SettingsCommandsTest, AnUnreadableStoredPairIsSignedOut) {
  // put_raw bypasses save, which is how the store comes to hold text that is no token pair.
  tokens->put_raw("{broken");
  EXPECT_EQ(call("settings_get").value["logged_in"], "false");
}

// Success answers with null. A 200 reply counts as healthy only when ok is the boolean true, so
// "true", 1, an array and plain text are all refused. For a 503, the known code E_RATE_LIMIT is
// kept and its message becomes the detail, while E_MAINTENANCE turns into the general server
// error.
TEST_F(SettingsCommandsTest, TestConnectionAnswers) {
  use_fake();
  struct Case {
    std::optional<Scripted> scripted;  // nothing: the service's own {"ok":true}
    Json expected;
  } cases[] = {
      {std::nullopt, Json()},
      {Scripted::json(200, Json{{"ok", false}}), error(code::CONNECT, "server unhealthy")},
      {Scripted::json(200, Json{{"ok", "true"}}), error(code::CONNECT, "server unhealthy")},
      {Scripted::json(200, Json{{"ok", 1}}), error(code::CONNECT, "server unhealthy")},
      {Scripted::json(200, Json::array()), error(code::CONNECT, "server unhealthy")},
      {Scripted::text(200, "ok"), error(code::CONNECT, "server unhealthy")},
      {Scripted::json(503, Json{{"code", "E_RATE_LIMIT"}, {"message", "busy"}}), error(code::RATE_LIMIT, "busy")},
      {Scripted::json(503, Json{{"code", "E_MAINTENANCE"}}), error(code::SERVER, "server error")},
  };
  for (const auto& c : cases) {
    // The first row scripts nothing and gets the service's own answer; each later row scripts one
    // reply for the one call it makes.
    if (c.scripted) fake.script("GET", "/healthz", *c.scripted);
    auto reply = call("settings_test_connection");
    EXPECT_EQ(reply.value, c.expected) << c.expected;
  }
  for (const auto& logged : fake.requests()) EXPECT_FALSE(logged.header("Authorization"));
}

TEST_F(SettingsCommandsTest, TestConnectionWithoutAServerAddress) {
  call("settings_set", {{"key", "server_base_url"}, {"value", ""}});
  auto reply = call("settings_test_connection");
  ASSERT_EQ(reply.kind, Reply::Kind::Error);
  EXPECT_EQ(reply.value["code"], "E_NETWORK");
}

TEST_F(SettingsCommandsTest, AiModelsSignedOutSendsNothing) {
  use_fake();
  auto reply = call("ai_models");
  EXPECT_EQ(reply.value, error(code::NOT_LOGGED_IN, "login required"));
  // The server address is valid here, so the empty log ties the refusal to the missing sign-in.
  EXPECT_TRUE(fake.requests().empty());
}

TEST_F(SettingsCommandsTest, AiModelsPassesTheReplyOnUnchanged) {
  use_fake();
  sign_in();
  // The unknown field "extra" and the empty lists must survive, which shows that the reply is not
  // rebuilt from known fields.
  Json catalogue = Json::parse(R"({"video":[{"id":"v","max_ref_images":6}],"image":[],"llm":[],"extra":1})");
  fake.script("GET", "/v1/ai/models", Scripted::json(200, catalogue));
  auto reply = call("ai_models");
  ASSERT_EQ(reply.kind, Reply::Kind::Value);
  EXPECT_EQ(reply.value, catalogue);
  EXPECT_EQ(call("ai_models").value["video"][0]["is_default"], true);  // the service's own list
}

}  // namespace
}  // namespace vistora
