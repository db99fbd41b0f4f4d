/*
 * Starts the whole application in temporary folders and checks what setup creates, which obstacles
 * it tolerates, how the stored concurrency value becomes a number of job slots and what on_exit
 * stops. The fixture passes a token store held in memory and a recorder for events, so the tests
 * need no system credential store.
 */
#include "app/setup.hpp"
#include "platform/memory_token_store.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "queue/task_queue.hpp"
#include "support/recording_events.hpp"
#include "support/temp_dir.hpp"

namespace vistora {
namespace {

// An optional plus sign and digits are accepted; anything else, spaces included, gives 1. The
// largest 64-bit value passes, and one more no longer fits and falls back to 1. A plain 0 is
// returned as 0 here and is raised to 1 only when the slots are set.
TEST(Concurrency, ParsesOnlyPlainCounts) {
  struct Case {
    const char* text;
    uint64_t n;
  } cases[] = {
      {"", 1},     {"0", 0},    {"3", 3},    {"+3", 3},    {"003", 3},  {" 3", 1},
      {"3 ", 1},   {"-3", 1},   {"3.0", 1},  {"1e3", 1},   {"abc", 1},  {"+", 1},
      {"-", 1},    {"18446744073709551615", 18446744073709551615ull}, {"18446744073709551616", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_concurrency(c.text), c.n) << "'" << c.text << "'";
}

struct SetupFixture : ::testing::Test {
  TempDir dir;
  std::shared_ptr<RecordingEvents> events = std::make_shared<RecordingEvents>();

  Expected<std::shared_ptr<App>, std::string> start(const std::filesystem::path& data) {
    return setup({.data_dir = data, .events = events, .tokens = std::make_shared<MemoryTokenStore>()});
  }
};

TEST_F(SetupFixture, FirstStartCreatesFolderDatabaseAndMedia) {
  // Neither of the two levels below the temporary folder exists, so setup must create the whole
  // path.
  auto data = dir.path() / "deep" / "com.vistora.studio";
  auto app = start(data);
  ASSERT_TRUE(app.ok()) << app.error();
  EXPECT_TRUE(std::filesystem::is_regular_file(data / "vistora.db"));
  EXPECT_TRUE(std::filesystem::is_directory(data / "media"));
  EXPECT_EQ((*app)->state.media_dir, std::filesystem::absolute(data / "media"));
  // Setup prepares the server with its default port but does not start it.
  EXPECT_FALSE((*app)->mcp->is_running());
  EXPECT_EQ((*app)->mcp->port(), MCP_DEFAULT_PORT);
}

TEST_F(SetupFixture, FileNamedMediaDoesNotStopStartUp) {
  auto data = dir.path() / "app";
  std::filesystem::create_directories(data);
  // A file in the place of the media folder is tolerated, unlike a data folder that cannot be
  // created, as in the next test.
  std::ofstream(data / "media") << "not a folder";
  auto app = start(data);
  ASSERT_TRUE(app.ok()) << app.error();
}

TEST_F(SetupFixture, DataFolderUnderARegularFileFails) {
  std::ofstream(dir.path() / "plain") << "x";
  auto app = start(dir.path() / "plain" / "app");
  ASSERT_FALSE(app.ok());
  EXPECT_FALSE(app.error().empty());
}

TEST_F(SetupFixture, JobSlotsComeFromTheConcurrencySetting) {
  // Slots stay between 1 and kMaxJobSlots: a stored 0 becomes 1, a number too large for 64 bits
  // counts as unreadable and gives 1, and the largest one that fits is cut to the maximum.
  struct Case {
    const char* stored;  // nullptr: no row
    uint64_t slots;
  } cases[] = {{nullptr, 1}, {"", 1}, {"0", 1}, {"3", 3}, {"abc", 1}, {"99999999999999999999", 1},
               {"18446744073709551615", kMaxJobSlots}};
  for (const auto& c : cases) {
    // Each case has its own folder, so no row from an earlier case is found.
    TempDir data;
    if (c.stored) {  // the first start has ended before the second begins
      auto first = start(data.path());
      ASSERT_TRUE(first.ok());
      // The connection is declared after the app, so it is destroyed first when the block ends,
      // and the app then lets go of the folder for the second start.
      auto conn = (*first)->state.pool->acquire();
      ASSERT_TRUE((*conn)->run("INSERT INTO app_setting(key, value) VALUES('concurrency', ?)", c.stored).ok());
    }
    auto app = start(data.path());
    ASSERT_TRUE(app.ok());
    EXPECT_EQ((*app)->queue->slots(), c.slots) << (c.stored ? c.stored : "(none)");
  }
}

TEST_F(SetupFixture, ExitStopsTheProjectAccessServer) {
  auto app = start(dir.path());
  ASSERT_TRUE(app.ok());
  on_exit(app->get());  // nothing runs: nothing to do
  bool killed = false;
  (*app)->mcp->store(5000, [&] { killed = true; });
  // The callback registered with port 5000 stands for a running server; on_exit must call it and
  // leave the server marked as stopped.
  on_exit(app->get());
  EXPECT_TRUE(killed);
  EXPECT_FALSE((*app)->mcp->is_running());
  on_exit(nullptr);  // before setup: nothing registered
}

}  // namespace
}  // namespace vistora
