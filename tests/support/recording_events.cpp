/*
 * Stores emitted events under a mutex and wakes threads waiting for a given count.
 */
#include "support/recording_events.hpp"

namespace vistora {

void RecordingEvents::emit(std::string_view name, const Json& payload) {
  {
    std::lock_guard lock(mu_);
    events_.push_back({std::string(name), payload});
  }
  cv_.notify_all();
}

std::vector<RecordingEvents::Event> RecordingEvents::all() {
  std::lock_guard lock(mu_);
  return events_;
}

bool RecordingEvents::wait_for_count(size_t n, std::chrono::milliseconds limit) {
  std::unique_lock lock(mu_);
  // The count is tested before sleeping, so events that arrived earlier are included.
  return cv_.wait_for(lock, limit, [&] { return events_.size() >= n; });
}

}  // namespace vistora
