#pragma once
// The one pool of worker threads on which every command, queue runner and
// background send runs. It grows when every worker is busy, so a task blocked
// for minutes on the network never delays a quick command; extra workers leave
// after a spell of idleness.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace vistora {

class Runtime {
 public:
  explicit Runtime(size_t core_workers = 0);  // 0: one per logical processor
  ~Runtime();  // runs what is queued, then waits for every worker to leave
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  void spawn(std::function<void()> task);
  // Blocks until no task is queued or running (for tests and tools).
  void wait_idle();
  // The same, for at most `limit`; false when time ran out first.
  bool wait_idle_for(std::chrono::milliseconds limit);

 private:
  void work(bool core);

  size_t core_;
  std::mutex mu_;
  std::condition_variable cv_, idle_cv_;
  std::deque<std::function<void()>> queue_;
  size_t workers_ = 0, waiting_ = 0, running_ = 0;
  bool stopping_ = false;
};

}  // namespace vistora
