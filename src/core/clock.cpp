#include "core/clock.hpp"

#include <condition_variable>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

namespace vistora {

int64_t system_now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

namespace {

// Timers due at a steady time, fired in order by one thread, started on first
// use and kept for the life of the process.
class SystemClock final : public Clock {
 public:
  int64_t now_ms() override { return system_now_ms(); }
  void sleep_for(std::chrono::milliseconds d) override { std::this_thread::sleep_for(d); }
  void call_after(std::chrono::milliseconds d, std::function<void()> fn) override {
    std::unique_lock lock(mu_);
    if (!started_) {
      try {
        std::thread([this] { fire(); }).detach();
        started_ = true;
      } catch (const std::system_error&) {
        // No timer thread to be had: the work goes on without its wait.
        lock.unlock();
        fn();
        return;
      }
    }
    timers_.emplace(std::chrono::steady_clock::now() + d, std::move(fn));
    cv_.notify_one();
  }

 private:
  [[noreturn]] void fire() {
    std::unique_lock lock(mu_);
    for (;;) {
      if (timers_.empty()) {
        cv_.wait(lock);
        continue;
      }
      auto due = timers_.begin()->first;
      if (std::chrono::steady_clock::now() < due) {
        cv_.wait_until(lock, due);
        continue;
      }
      auto fn = std::move(timers_.begin()->second);
      timers_.erase(timers_.begin());
      lock.unlock();
      fn();
      fn = nullptr;
      lock.lock();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> timers_;
  bool started_ = false;
};

}  // namespace

std::shared_ptr<Clock> system_clock() {
  // Never destroyed: its timer thread may still run while the process ends.
  static auto& clock = *new std::shared_ptr<Clock>(std::make_shared<SystemClock>());
  return clock;
}

}  // namespace vistora
