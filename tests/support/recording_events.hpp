#pragma once
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "app/events.hpp"

namespace vistora {

// Keeps every pushed event, for tests to inspect or wait on.
class RecordingEvents final : public EventSink {
 public:
  struct Event {
    std::string name;
    Json payload;
  };
  void emit(std::string_view name, const Json& payload) override;
  std::vector<Event> all();
  // Waits until at least `n` events arrived; false after `limit`.
  bool wait_for_count(size_t n, std::chrono::milliseconds limit = std::chrono::seconds(20));

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Event> events_;
};

}  // namespace vistora
