#include "shell/caret_rest.hpp"

#include <gtest/gtest.h>

namespace vistora {
namespace {

using namespace std::chrono_literals;

TEST(CaretRest, RestsAfterTheTimeoutWithoutPressesAndBlinksAgainOnTheNextPress) {
  auto start = CaretRest::Clock::time_point{} + 1000s;
  // 10 s and blinks of 1.2 s: the rest falls 11.1 s after a press, 0.3 s into a shown half.
  CaretRest caret(10s, 1200ms, start);
  struct Row {
    std::chrono::milliseconds at;  // since start
    bool press;                    // a press at `at`, else the timer asking
    bool changes;                  // on_input: blinks again; the timer: starts resting
    std::chrono::milliseconds until_rest;
  } rows[] = {
      {0ms, false, false, 11100ms},      // blinks from the start
      {4000ms, true, false, 11100ms},    // a press while blinking moves the rest on
      {11100ms, false, false, 4000ms},   // the first wait's end: not yet
      {15099ms, false, false, 1ms},      //
      {15100ms, false, true, 0ms},       // rests
      {16000ms, false, false, 0ms},      // once
      {20000ms, true, true, 11100ms},    // a press after it sets it blinking
      {31100ms, false, true, 0ms},       // and it rests again
      {30000ms, true, true, 11100ms},    // a press stamped before the rest still wakes it
      {36000ms, false, false, 5100ms},   // and the next rest counts from that press
  };
  for (const auto& r : rows) {
    auto now = start + r.at;
    bool changed = r.press ? caret.on_input(now) : caret.rest_if_due(now);
    EXPECT_EQ(changed, r.changes) << r.at.count() << " ms";
    EXPECT_EQ(caret.until_rest(now), r.until_rest) << r.at.count() << " ms";
    EXPECT_EQ(caret.resting(), !r.press && (r.changes || r.until_rest == 0ms)) << r.at.count() << " ms";
  }
}

TEST(CaretRest, RestsAQuarterBlinkIntoTheFirstShownHalfFromTheTimeout) {
  struct Row {
    std::chrono::milliseconds timeout, blink, rest_after;
  } rows[] = {
      {10000ms, 1200ms, 11100ms},  // the desktop's defaults
      {11100ms, 1200ms, 11100ms},  // on the point itself
      {11101ms, 1200ms, 12300ms},  // just past it: the next shown half
      {9000ms, 1000ms, 9250ms},    //
      {100ms, 1200ms, 300ms},      // shorter than a quarter blink
      {0ms, 1200ms, 300ms},        //
      {10000ms, 0ms, 10000ms},     // no blink to keep in step with
  };
  auto start = CaretRest::Clock::time_point{} + 1000s;
  for (const auto& r : rows) {
    CaretRest caret(r.timeout, r.blink, start);
    EXPECT_EQ(caret.until_rest(start), r.rest_after) << r.timeout.count() << " ms, blink " << r.blink.count() << " ms";
  }
}

}  // namespace
}  // namespace vistora
