#include "shell/page_restarts.hpp"

#include <gtest/gtest.h>

namespace vistora {
namespace {

using namespace std::chrono_literals;

TEST(PageRestarts, ReloadAtOnceThenBackOffWhileCrashesFollowClosely) {
  struct Row {
    std::chrono::seconds at;  // since the first crash
    std::chrono::milliseconds delay;
  } rows[] = {
      {0s, 0ms},        // a first crash reloads at once
      {5s, 1000ms},     // a second within a minute waits
      {10s, 2000ms},    //
      {15s, 4000ms},    //
      {20s, 8000ms},    //
      {25s, 16000ms},   //
      {30s, 30000ms},   // capped
      {35s, 30000ms},   //
      {200s, 0ms},      // after a calm minute it starts over
      {230s, 1000ms},   //
      {290s, 0ms},      // exactly a minute later counts as calm
  };
  PageRestarts restarts;
  auto start = PageRestarts::Clock::time_point{} + 1000s;
  for (const auto& r : rows) EXPECT_EQ(restarts.delay_after_crash(start + r.at), r.delay) << r.at.count() << " s";
}

TEST(PageRestarts, ALongStreakStaysAtTheCap) {
  PageRestarts restarts;
  auto t = PageRestarts::Clock::time_point{};
  for (int i = 0; i < 1000; ++i) t += 1s, restarts.delay_after_crash(t);
  EXPECT_EQ(restarts.delay_after_crash(t + 1s), 30000ms);
}

}  // namespace
}  // namespace vistora
