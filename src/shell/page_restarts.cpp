#include "shell/page_restarts.hpp"

#include <algorithm>

namespace vistora {

std::chrono::milliseconds PageRestarts::delay_after_crash(Clock::time_point now) {
  using namespace std::chrono_literals;
  constexpr auto kCalm = 60s;
  constexpr auto kLongest = std::chrono::milliseconds(30s);
  streak_ = last_crash_ && now - *last_crash_ < kCalm ? streak_ + 1 : 1;
  last_crash_ = now;
  if (streak_ == 1) return 0ms;
  // Past 2^5 s the cap holds; the shift stays small whatever the streak.
  return std::min(kLongest, std::chrono::milliseconds(1000ll << std::min(streak_ - 2, 5)));
}

}  // namespace vistora
