/*
 * Checks that a data folder has one holder at a time, first on the lock itself and then through
 * setup, where the App holds it.
 */
#include "app/data_folder_lock.hpp"

#include <gtest/gtest.h>

#include "app/setup.hpp"
#include "platform/memory_token_store.hpp"
#include "support/recording_events.hpp"
#include "support/temp_dir.hpp"

namespace vistora {
namespace {

TEST(DataFolderLock, OneHolderAtATimeAndFreeAgainOnceLetGo) {
  TempDir dir;
  auto first = DataFolderLock::take(dir.path());
  ASSERT_TRUE(first.ok()) << first.error();
  auto second = DataFolderLock::take(dir.path());
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), kDataFolderInUse);
  // `first` stays in scope, so only this reset can free the folder for the third take.
  first->reset();
  auto third = DataFolderLock::take(dir.path());
  EXPECT_TRUE(third.ok()) << third.error();
}

TEST(DataFolderLock, AFolderThatCannotHoldTheLockFileSaysWhy) {
  TempDir dir;
  auto missing = DataFolderLock::take(dir.path() / "missing");
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error(), kDataFolderInUse);
  EXPECT_NE(missing.error().find("vistora.lock"), std::string::npos) << missing.error();
}

// Each start() uses the same folder but its own events and tokens, so the folder is all that two
// starts compete for.
struct OwnedSetup : ::testing::Test {
  TempDir dir;
  Expected<std::shared_ptr<App>, std::string> start() {
    return setup({.data_dir = dir.path() / "data",
                  .events = std::make_shared<RecordingEvents>(),
                  .tokens = std::make_shared<MemoryTokenStore>()});
  }
};

TEST_F(OwnedSetup, ASecondStartOnAFreshFolderIsRefusedAndCreatesNothing) {
  std::filesystem::create_directories(dir.path() / "data");
  // The test itself holds the lock, so a database or media folder found later could only come from
  // the refused start.
  auto held = DataFolderLock::take(dir.path() / "data");
  ASSERT_TRUE(held.ok());
  auto refused = start();
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), kDataFolderInUse);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "data" / "vistora.db"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "data" / "media"));
}

TEST_F(OwnedSetup, TheAppHoldsTheFolderForItsLifeAndLetsGoWhenItEnds) {
  auto app = start();
  ASSERT_TRUE(app.ok()) << app.error();
  auto second = start();
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), kDataFolderInUse);
  // Dropping this pointer must end the App; a reference kept elsewhere would hold the lock and
  // fail the next start.
  app->reset();
  auto again = start();
  EXPECT_TRUE(again.ok()) << again.error();
}

}  // namespace
}  // namespace vistora
