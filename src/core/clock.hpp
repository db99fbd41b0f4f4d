#pragma once
// Time and waiting, behind an interface so tests can run backoffs without waiting.
#include <chrono>
#include <cstdint>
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
};

// The real clock: the system's time and a real sleep.
std::shared_ptr<Clock> system_clock();

}  // namespace vistora
