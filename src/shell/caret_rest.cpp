/*
 * Keeps the last press and whether the caret rests, and judges both against moments the caller
 * passes in; it sets no timer itself.
 */
#include "shell/caret_rest.hpp"

#include <algorithm>

namespace vistora {

namespace {

// The first moment from `timeout` on that lies a quarter blink into a shown half.
std::chrono::milliseconds rest_after(std::chrono::milliseconds timeout, std::chrono::milliseconds blink) {
  if (blink.count() <= 0) return timeout;
  auto quarter = blink / 4;
  // Rounds up to whole blinks. With a 1200 ms blink and a 10000 ms timeout, 9700 rounds up to 9
  // blinks and the rest falls at 11100 ms; 8 blinks would give 9900, too early.
  auto blinks = (std::max(timeout - quarter, std::chrono::milliseconds(0)) + blink - std::chrono::milliseconds(1)) / blink;
  return blinks * blink + quarter;
}

}  // namespace

CaretRest::CaretRest(std::chrono::milliseconds timeout, std::chrono::milliseconds blink, Clock::time_point start)
    : rest_after_(rest_after(timeout, blink)), last_input_(start) {}

bool CaretRest::on_input(Clock::time_point now) {
  last_input_ = std::max(last_input_, now);
  bool was_resting = resting_;
  resting_ = false;
  return was_resting;
}

std::chrono::milliseconds CaretRest::until_rest(Clock::time_point now) const {
  // Rounded up, so a timer set to this wait does not fire just before the rest is due.
  auto left = std::chrono::ceil<std::chrono::milliseconds>(last_input_ + rest_after_ - now);
  return std::max(left, std::chrono::milliseconds(0));
}

bool CaretRest::rest_if_due(Clock::time_point now) {
  if (resting_ || until_rest(now).count() > 0) return false;
  resting_ = true;
  return true;
}

}  // namespace vistora
