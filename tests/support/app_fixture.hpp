#pragma once
// A started application in a temporary data folder, with every command
// registered, for tests that call commands in-process.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/dispatcher.hpp"
#include "app/setup.hpp"
#include "platform/memory_token_store.hpp"
#include "support/recording_events.hpp"
#include "support/temp_dir.hpp"

namespace vistora {

class AppFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  // The clock the app is started with; the system clock unless a test overrides it.
  virtual std::shared_ptr<Clock> app_clock() { return nullptr; }

  // Closes the app and starts it again on the same data folder, to show what persists.
  void restart();
  void start();

  Reply call(std::string_view name, const Json& args = Json::object());
  // The value of a call that must succeed.
  Json ok(std::string_view name, const Json& args = Json::object());
  // The AppError object of a call that must fail.
  Json fails(std::string_view name, const Json& args = Json::object());
  // Runs one SQL statement; answers the first column of the first row as text ("" without a row).
  std::string sql_text(const std::string& sql);
  int64_t sql_int(const std::string& sql);
  void sql_exec(const std::string& sql);

  TempDir dir;
  std::shared_ptr<RecordingEvents> events = std::make_shared<RecordingEvents>();
  std::shared_ptr<MemoryTokenStore> tokens = std::make_shared<MemoryTokenStore>();
  std::shared_ptr<App> app;
  std::unique_ptr<Dispatcher> dispatcher;
};

}  // namespace vistora
