#pragma once
// A clock that tests set by hand. Sleeping returns at once: it records the wait,
// moves the time on by it and calls `on_sleep`, where a test can act "during"
// the wait (cancel a task, break the network). A timer is such a wait followed
// by its call, unless the test holds timers: then they wait until it fires them.
#include <functional>
#include <mutex>
#include <vector>

#include "core/clock.hpp"

namespace vistora {

class ManualClock final : public Clock {
 public:
  explicit ManualClock(int64_t now = 1'765'000'000'000) : now_(now) {}

  int64_t now_ms() override {
    std::lock_guard lock(mu_);
    return now_;
  }
  void sleep_for(std::chrono::milliseconds d) override {
    std::function<void()> hook;
    {
      std::lock_guard lock(mu_);
      waits_.push_back(d);
      now_ += d.count();
      hook = on_sleep_;
    }
    if (hook) hook();
  }
  void call_after(std::chrono::milliseconds d, std::function<void()> fn) override {
    {
      std::lock_guard lock(mu_);
      if (holding_) {
        held_.push_back(std::move(fn));
        return;
      }
    }
    sleep_for(d);
    fn();
  }

  void set(int64_t now) {
    std::lock_guard lock(mu_);
    now_ = now;
  }
  void on_sleep(std::function<void()> hook) {
    std::lock_guard lock(mu_);
    on_sleep_ = std::move(hook);
  }
  std::vector<std::chrono::milliseconds> waits() {
    std::lock_guard lock(mu_);
    return waits_;
  }
  // From now on timers wait until `fire_held` (or `hold_timers(false)`).
  void hold_timers(bool hold) {
    std::lock_guard lock(mu_);
    holding_ = hold;
  }
  size_t held_count() {
    std::lock_guard lock(mu_);
    return held_.size();
  }
  // Calls the oldest timer held, if any; answers whether there was one.
  bool fire_oldest_held() {
    std::function<void()> fn;
    {
      std::lock_guard lock(mu_);
      if (held_.empty()) return false;
      fn = std::move(held_.front());
      held_.erase(held_.begin());
    }
    fn();
    return true;
  }
  // Calls every timer held so far.
  void fire_held() {
    std::vector<std::function<void()>> due;
    {
      std::lock_guard lock(mu_);
      due.swap(held_);
    }
    for (auto& fn : due) fn();
  }

 private:
  std::mutex mu_;
  int64_t now_;
  std::vector<std::chrono::milliseconds> waits_;
  std::function<void()> on_sleep_;
  bool holding_ = false;
  std::vector<std::function<void()>> held_;
};

}  // namespace vistora
