#pragma once
// A clock that tests set by hand. Sleeping returns at once: it records the wait,
// moves the time on by it and calls `on_sleep`, where a test can act "during"
// the wait (cancel a task, break the network).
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

 private:
  std::mutex mu_;
  int64_t now_;
  std::vector<std::chrono::milliseconds> waits_;
  std::function<void()> on_sleep_;
};

}  // namespace vistora
