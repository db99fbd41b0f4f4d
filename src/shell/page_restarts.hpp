#pragma once
// When to load the page again after its web process ended unexpectedly. The
// page keeps no state of its own (everything lives in the back end), so a
// reload brings the user back where they were.
#include <chrono>
#include <optional>

namespace vistora {

class PageRestarts {
 public:
  using Clock = std::chrono::steady_clock;

  // The wait before reloading after a crash at `now`: none after a first crash,
  // then 1 s, 2 s, 4 s … at most 30 s while each crash follows the previous one
  // within a minute, so a page that crashes as it loads cannot spin the machine.
  std::chrono::milliseconds delay_after_crash(Clock::time_point now);

 private:
  std::optional<Clock::time_point> last_crash_;
  int streak_ = 0;  // crashes in a row, each within a minute of the one before
};

}  // namespace vistora
