#pragma once
// Time and waiting, behind an interface so tests can run backoffs without waiting.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace vistora {

// Unix time in milliseconds from the system clock.
int64_t system_now_ms();

class Clock {
 public:
  virtual ~Clock() = default;
  virtual int64_t now_ms() = 0;
  // Blocks the calling thread for `d` (a test clock only advances its time).
  virtual void sleep_for(std::chrono::milliseconds d) = 0;
  // Calls `fn` once `d` has passed, without holding any thread meanwhile. `fn`
  // runs on the clock's own timer thread, so it must only hand work on (to the
  // runtime). A test clock advances its time and calls it at once.
  virtual void call_after(std::chrono::milliseconds d, std::function<void()> fn) = 0;
};

// The real clock: the system's time, a real sleep and one timer thread.
std::shared_ptr<Clock> system_clock();

}  // namespace vistora
