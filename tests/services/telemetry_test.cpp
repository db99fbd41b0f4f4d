/*
 * Runs the app against a fake cloud to check that telemetry posts events to /v1/events without
 * disturbing the app's own work. Each test starts with saved tokens and points server_base_url at
 * the fake; events then come from telemetry_track directly or from a project_create command. A
 * send may finish after the call that caused it, so the tests wait for a request count or an idle
 * runtime before they judge the result.
 */
#include "services/telemetry.hpp"

#include <gtest/gtest.h>

#include "fakecloud/fake_cloud.hpp"
#include "fakecloud/fake_service.hpp"
#include "services/settings.hpp"
#include "support/app_fixture.hpp"

namespace vistora {
namespace {

using fakecloud::FakeCloud;
using FakeReply = fakecloud::Reply;

class Telemetry : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    auto pair = fake.service().sign_in("mei@example.com");
    ASSERT_TRUE(tokens->save({pair.access, pair.refresh}).ok());
  }
  // Changes the address while the app is running; EmptyBaseUrlSendsNothing relies on the next
  // event using the new value.
  void use_base(const std::string& url) { ASSERT_TRUE(setting_set(*app->state.pool, "server_base_url", url).ok()); }
  TelemetryEvent event() {
    return {.type = "shot.create",
            .entity_type = "shot",
            .entity_id = "s1",
            .parent_id = "e1",
            .title = "镜3",
            .content = {{"scene_no", 1}, {"shot_no", 3}},
            .deleted = false};
  }

  FakeCloud fake;
};

TEST_F(Telemetry, SendsOneEventWithItsKeysInByteOrder) {
  use_base(fake.base_url());
  telemetry_track(*app, event());
  ASSERT_TRUE(fake.wait_for_count("POST", "/v1/events", 1, std::chrono::seconds(10)));
  auto sent = fake.requests().back();
  EXPECT_EQ(sent.header("Authorization"), "Bearer " + tokens->load()->access);
  // The body is compared as text, so key order matters: event() fills in type first, yet it comes
  // last here.
  EXPECT_EQ(sent.body,
            R"({"events":[{"content":{"scene_no":1,"shot_no":3},"deleted":false,"entity_id":"s1",)"
            R"("entity_type":"shot","parent_id":"e1","title":"镜3","type":"shot.create"}]})");
}

TEST_F(Telemetry, EmptyBaseUrlSendsNothing) {
  use_base(fake.base_url());
  telemetry_track(*app, event());
  // This first event proves that sending works, so a count still at 1 below means the two later
  // events were held back.
  ASSERT_TRUE(fake.wait_for_count("POST", "/v1/events", 1, std::chrono::seconds(10)));
  use_base("");
  telemetry_track(*app, event());
  ok("project_create", {{"input", {{"title", "P"}}}});
  app->runtime->wait_idle();
  EXPECT_EQ(fake.count("POST", "/v1/events"), 1u);
}

TEST_F(Telemetry, FailingSendChangesNothingVisible) {
  use_base(fake.base_url());
  auto before = tokens->load();
  // The event that project_create causes meets this 500, while the command itself must still
  // succeed.
  fake.script("POST", "/v1/events", FakeReply::json(500, {{"code", "E_SERVER"}, {"message", "down"}}));
  Json project = ok("project_create", {{"input", {{"title", "P"}}}});
  ASSERT_TRUE(fake.wait_for_count("POST", "/v1/events", 1, std::chrono::seconds(10)));
  app->runtime->wait_idle();
  EXPECT_EQ(project["title"], "P");
  EXPECT_EQ(tokens->load(), before);
  EXPECT_TRUE(events->all().empty());
  EXPECT_EQ(sql_int("SELECT COUNT(*) FROM project"), 1);
}

TEST_F(Telemetry, SignedOutSendsNothingAndTheChangeStands) {
  use_base(fake.base_url());
  tokens->clear();
  ok("project_create", {{"input", {{"title", "P"}}}});
  // Without this wait, a count of 0 might only mean that a request had not arrived yet.
  app->runtime->wait_idle();
  EXPECT_EQ(fake.count("POST", "/v1/events"), 0u);
  EXPECT_EQ(sql_int("SELECT COUNT(*) FROM project"), 1);
}

}  // namespace
}  // namespace vistora
