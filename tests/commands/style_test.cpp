/*
 * Runs styles_sync and styles_list against a fake service and compares their answers with the
 * style_cache table. A test scripts the reply to GET /v1/styles, syncs, and then looks at the
 * command's answer, the rows, or both. The server address and the tokens must be stored before a
 * sync can reach the service, so the fixture does both. A readable list replaces the cache as a
 * whole, an unusable reply leaves it as it was, and a database failure surfaces as an error.
 */
#include <gtest/gtest.h>

#include <functional>

#include "commands/registry.hpp"
#include "fakecloud/fake_cloud.hpp"
#include "fakecloud/fake_service.hpp"
#include "services/settings.hpp"
#include "support/app_fixture.hpp"

namespace vistora {
namespace {

class StyleCommands : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    ASSERT_TRUE(setting_set(*app->state.pool, "server_base_url", fake.base_url()).ok());
    auto pair = fake.service().sign_in("lan@example.com");
    ASSERT_TRUE(tokens->save({pair.access, pair.refresh}).ok());
  }
  void serve_items(const Json& items) {
    fake.script("GET", "/v1/styles", fakecloud::Reply::json(200, {{"items", items}}));
  }
  Json sync_items(const Json& items) {
    serve_items(items);
    return ok("styles_sync");
  }
  // "id:sort_order" of every cached row, in id order.
  std::string cached_positions() {
    // group_concat promises no order of its own, so the subquery sorts the rows first.
    return sql_text(
        "SELECT group_concat(id || ':' || sort_order, ' ') FROM (SELECT * FROM style_cache ORDER BY id)");
  }

  // Built with the fixture object, so its address exists by the time SetUp stores it.
  fakecloud::FakeCloud fake;
};

const Json kOldStyles = Json::array({{{"id", "old-1"}, {"name", "Old one"}, {"prompt", "p1"}, {"image_url", "u1"}},
                                     {{"id", "old-2"}, {"name", "Old two"}, {"prompt", "p2"}, {"image_url", "u2"}}});

// Nothing is scripted here, so the three styles are the fake service's own.
TEST_F(StyleCommands, TheServicesStylesAreCachedWithPicturesItServes) {
  Json synced = ok("styles_sync");
  ASSERT_EQ(synced.size(), 3u);
  EXPECT_EQ(synced[0]["id"], "style-ink");
  for (const auto& style : synced)
    EXPECT_EQ(style["image_url"], fake.base_url() + "/files/" + style["id"].get<std::string>() + ".png");
  EXPECT_EQ(ok("styles_list"), synced);
}

TEST_F(StyleCommands, ElementsWithoutATextIdAreSkippedButKeepTheirPosition) {
  Json synced = sync_items(Json::array({{{"id", "a"}}, {{"name", "x"}}, {{"id", "c"}}}));
  EXPECT_EQ(synced, Json::parse(R"([{"id":"a","name":"","prompt":"","image_url":""},
                                    {"id":"c","name":"","prompt":"","image_url":""}])"));
  // sort_order is the index in the received array, not a count of kept rows: "c" is the third
  // element and keeps 2, leaving a gap at 1.
  EXPECT_EQ(cached_positions(), "a:0 c:2");

  // An empty id, a numeric id, a bare number and a bare text are each skipped, so "e" lands at
  // index 4. The earlier "a" and "c" are gone, since a sync replaces rather than merges.
  sync_items(Json::array({{{"id", ""}}, {{"id", 5}}, 7, "d", {{"id", "e"}}}));
  EXPECT_EQ(cached_positions(), "e:4");
}

TEST_F(StyleCommands, FieldsThatAreNotTextAreStoredEmpty) {
  Json synced = sync_items(Json::array({{{"id", "a"}, {"name", 3}, {"prompt", nullptr}, {"image_url", "u"}}}));
  EXPECT_EQ(synced, Json::parse(R"([{"id":"a","name":"","prompt":"","image_url":"u"}])"));
}

TEST_F(StyleCommands, ARepeatedIdKeepsTheLaterElementAndItsPosition) {
  sync_items(Json::array({{{"id", "a"}, {"name", "first"}}, {{"id", "b"}}, {{"id", "a"}, {"name", "second"}}}));
  EXPECT_EQ(cached_positions(), "a:2 b:1");
  EXPECT_EQ(sql_text("SELECT name FROM style_cache WHERE id = 'a'"), "second");
}

TEST_F(StyleCommands, RowsComeBackByPositionThenName) {
  sync_items(Json::array({{{"id", "z"}, {"name", "Zed"}}, {{"id", "y"}, {"name", "Why"}}}));
  // The sync gave Zed position 0 and Why position 1. Equal positions leave the name to break the
  // tie, which turns the order round.
  sql_exec("UPDATE style_cache SET sort_order = 0");
  Json listed = ok("styles_list");
  EXPECT_EQ(listed[0]["id"], "y");
  EXPECT_EQ(listed[1]["id"], "z");
}

TEST_F(StyleCommands, AnEmptyListEmptiesTheCache) {
  sync_items(kOldStyles);
  // An empty array is a valid list and clears the rows, unlike a missing or malformed "items",
  // which keeps them.
  EXPECT_EQ(sync_items(Json::array()), Json::array());
  EXPECT_EQ(sql_int("SELECT COUNT(*) FROM style_cache"), 0);
}

TEST_F(StyleCommands, EveryOtherOutcomeAnswersTheCacheUntouched) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
  };
  // Arrangements are not undone between cases, so their order matters: a scripted reply placed
  // after "signed out" would be tried without tokens.
  const Case cases[] = {
      {"items is an object", [&] { serve_items(Json::object()); }},
      {"items is text", [&] { serve_items("x"); }},
      {"no items", [&] { fake.script("GET", "/v1/styles", fakecloud::Reply::json(200, {{"styles", kOldStyles}})); }},
      {"not an object", [&] { fake.script("GET", "/v1/styles", fakecloud::Reply::text(200, "[]")); }},
      {"an error reply",
       [&] { fake.script("GET", "/v1/styles", fakecloud::Reply::json(500, {{"code", "E_X"}, {"message", "down"}})); }},
      {"signed out", [&] { tokens->clear(); }},
      {"no server address", [&] { ASSERT_TRUE(setting_set(*app->state.pool, "server_base_url", "").ok()); }},
  };
  Json old = sync_items(kOldStyles);
  // synced_at is included so that writing the same rows again with a fresh stamp would show as a
  // difference.
  std::string old_rows = sql_text("SELECT group_concat(id || synced_at) FROM style_cache");
  for (const auto& c : cases) {
    c.arrange();
    EXPECT_EQ(ok("styles_sync"), old) << c.what;
    EXPECT_EQ(sql_text("SELECT group_concat(id || synced_at) FROM style_cache"), old_rows) << c.what;
  }
}

TEST_F(StyleCommands, AFailurePartWayKeepsTheWholeOldCache) {
  Json old = sync_items(kOldStyles);
  // The trigger accepts "new" and refuses "boom", so one bad row fails the sync and must not leave
  // "new" behind.
  sql_exec("CREATE TRIGGER refuse_boom BEFORE INSERT ON style_cache WHEN NEW.id = 'boom' "
           "BEGIN SELECT RAISE(ABORT, 'disk says no'); END");
  serve_items(Json::array({{{"id", "new"}}, {{"id", "boom"}}}));
  EXPECT_EQ(fails("styles_sync")["code"], "E_DB");
  EXPECT_EQ(ok("styles_list"), old);
}

TEST_F(StyleCommands, TheCacheOutlivesARestartAndServesOffline) {
  Json synced = sync_items(kOldStyles);
  // The dispatcher was made from app, so it goes first; setup then opens the same data folder
  // again.
  dispatcher.reset();
  app.reset();
  SetupOptions options;
  options.data_dir = dir.path() / "data";
  options.events = events;
  options.tokens = tokens;
  auto restarted = setup(options);
  ASSERT_TRUE(restarted.ok()) << restarted.error();
  app = *restarted;
  dispatcher = std::make_unique<Dispatcher>(app, all_commands());
  // Without tokens the sync answers from the cache, so both results below come from rows that were
  // on disk before the restart.
  tokens->clear();
  EXPECT_EQ(ok("styles_sync"), synced);
  EXPECT_EQ(ok("styles_list"), synced);
}

}  // namespace
}  // namespace vistora
