/*
 * Starts the application inside the test process, sends it commands through a dispatcher and
 * reaches its database through the app's own pool. start builds app and dispatcher, while the
 * folder, event recorder and token store are fixture members and so carry over a restart.
 */
#include "support/app_fixture.hpp"

#include "commands/registry.hpp"
#include "platform/memory_token_store.hpp"
#include "services/settings.hpp"

namespace vistora {

void AppFixture::SetUp() {
  start();
  // No cloud unless a test points the app at one.
  ASSERT_TRUE(setting_set(*app->state.pool, "server_base_url", "").ok());
}

void AppFixture::restart() {
  on_exit(app.get());  // as the program ends: its queue stops and the folder is let go
  // Both pointers are cleared before start, so the old app is not kept in these members while
  // setup opens the folder again.
  dispatcher.reset();
  app.reset();
  start();
}

void AppFixture::start() {
  auto started = setup({.data_dir = dir.path() / "data", .events = events, .clock = app_clock(), .tokens = tokens});
  ASSERT_TRUE(started.ok()) << started.error();
  app = *started;
  dispatcher = std::make_unique<Dispatcher>(app, all_commands());
}

Reply AppFixture::call(std::string_view name, const Json& args) { return dispatcher->call(name, args); }

Json AppFixture::ok(std::string_view name, const Json& args) {
  Reply r = call(name, args);
  // EXPECT, not ASSERT, because ASSERT needs a function returning void; after a mismatch the value
  // is still returned.
  EXPECT_EQ(r.kind, Reply::Kind::Value) << name << " " << args.dump() << " -> " << r.value.dump();
  return r.value;
}

Json AppFixture::fails(std::string_view name, const Json& args) {
  Reply r = call(name, args);
  EXPECT_EQ(r.kind, Reply::Kind::Error) << name << " " << args.dump() << " -> " << r.value.dump();
  return r.value;
}

std::string AppFixture::sql_text(const std::string& sql) {
  auto conn = app->state.pool->acquire();
  EXPECT_TRUE(conn.ok());
  auto st = (*conn)->prepare(sql);
  EXPECT_TRUE(st.ok()) << sql << ": " << (st.ok() ? "" : st.error().detail);
  auto row = st->step();
  EXPECT_TRUE(row.ok()) << sql;
  return row.ok() && *row ? st->text(0) : "";
}

// std::stoll throws on empty text, so the statement must yield a row that starts with a number.
int64_t AppFixture::sql_int(const std::string& sql) { return std::stoll(sql_text(sql)); }

void AppFixture::sql_exec(const std::string& sql) {
  auto conn = app->state.pool->acquire();
  ASSERT_TRUE(conn.ok());
  auto r = (*conn)->exec(sql);
  ASSERT_TRUE(r.ok()) << sql << ": " << r.error().detail;
}

}  // namespace vistora
