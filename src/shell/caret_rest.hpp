#pragma once
// When the caret of the page's focused field blinks. Like the desktop's own
// entries, it blinks for a while after the last key or pointer press and then
// rests, still, so an idle window draws nothing (each blink costs a frame of
// the whole window); the next press sets it blinking again. A press shows the
// caret afresh and it blinks from there, so the rest falls a quarter blink
// into a shown half after the timeout: a caret stopped then stays shown.
#include <chrono>

namespace vistora {

class CaretRest {
 public:
  using Clock = std::chrono::steady_clock;

  // `timeout`: how long the caret blinks after a press; `blink`: one blink,
  // shown and hidden.
  CaretRest(std::chrono::milliseconds timeout, std::chrono::milliseconds blink, Clock::time_point start);

  // A press at `now`. True when the caret was resting and must blink again.
  bool on_input(Clock::time_point now);

  // How long after `now` the caret is due to rest; zero when it is due.
  std::chrono::milliseconds until_rest(Clock::time_point now) const;

  // Rests from `now` when that is due and it is not resting yet; true when it
  // starts resting here.
  bool rest_if_due(Clock::time_point now);

  bool resting() const { return resting_; }

 private:
  std::chrono::milliseconds rest_after_;  // from the last press
  Clock::time_point last_input_;
  bool resting_ = false;
};

}  // namespace vistora
