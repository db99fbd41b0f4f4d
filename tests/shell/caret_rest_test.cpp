#include "shell/caret_rest.hpp"

#include <gtest/gtest.h>

namespace vistora {
namespace {

using namespace std::chrono_literals;

TEST(CaretRest, RestsAfterTheTimeoutWithoutPressesAndBlinksAgainOnTheNextPress) {
  auto start = CaretRest::Clock::time_point{} + 1000s;
  CaretRest caret(10s, start);
  struct Row {
    std::chrono::milliseconds at;  // since start
    bool press;                    // a press at `at`, else the timer asking
    bool changes;                  // on_input: blinks again; the timer: starts resting
    std::chrono::milliseconds until_rest;
  } rows[] = {
      {0ms, false, false, 10000ms},      // blinks from the start
      {4000ms, true, false, 10000ms},    // a press while blinking moves the rest on
      {10000ms, false, false, 4000ms},   // the first wait's end: not yet
      {13999ms, false, false, 1ms},      //
      {14000ms, false, true, 0ms},       // rests
      {15000ms, false, false, 0ms},      // once
      {20000ms, true, true, 10000ms},    // a press after it sets it blinking
      {30000ms, false, true, 0ms},       // and it rests again
      {29000ms, true, true, 10000ms},    // a press stamped before the rest still wakes it
      {35000ms, false, false, 4000ms},   // and the next rest counts from that press
  };
  for (const auto& r : rows) {
    auto now = start + r.at;
    bool changed = r.press ? caret.on_input(now) : caret.rest_if_due(now);
    EXPECT_EQ(changed, r.changes) << r.at.count() << " ms";
    EXPECT_EQ(caret.until_rest(now), r.until_rest) << r.at.count() << " ms";
    EXPECT_EQ(caret.resting(), !r.press && (r.changes || r.until_rest == 0ms)) << r.at.count() << " ms";
  }
}

}  // namespace
}  // namespace vistora
