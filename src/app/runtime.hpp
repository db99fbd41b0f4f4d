#pragma once
// The one pool of worker threads on which every command, queue step and
// background send runs. Work goes on one of two lanes, each with a bounded
// number of workers: quick work (commands answered from local data) never
// waits behind calls that block on the network or on other programs, and no
// number of blocked calls grows the thread count past the two bounds; work
// beyond a lane's bound waits its turn in arrival order. Workers beyond a
// lane's core leave after a spell of idleness.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

#include "core/error.hpp"

namespace vistora {

enum class Lane { Quick, Blocking };

struct RuntimeLimits {
  size_t quick = 0;      // 0: one per logical processor, at least 4
  size_t blocking = 64;  // calls that may block for long (cloud, child processes, files)
  // Starts `body` on a new detached thread; false when the system refuses one.
  // Tests replace it to see what a refusal does.
  std::function<bool(std::function<void()> body)> start_thread;
};

class Runtime {
 public:
  explicit Runtime(RuntimeLimits limits = {});
  ~Runtime();  // runs what is queued, then waits for every worker to leave
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Queues `task` on `lane` and starts a worker for it when none is free and
  // the lane has room. Fails with E_SERVER, dropping the task, only when the
  // lane has no worker at all and the system refuses to start one; a refusal
  // while other workers live just leaves the task queued for them.
  Status spawn(std::function<void()> task, Lane lane = Lane::Blocking);
  // Blocks until no task is queued or running (for tests and tools).
  void wait_idle();
  // The same, for at most `limit`; false when time ran out first.
  bool wait_idle_for(std::chrono::milliseconds limit);
  // Workers alive on both lanes (for tests and benches).
  size_t thread_count();

 private:
  struct LaneState {
    size_t max = 0, core = 0;
    std::deque<std::function<void()>> queue;
    size_t workers = 0, waiting = 0, running = 0;
    std::condition_variable cv;
  };
  void work(LaneState& lane, bool core);
  bool idle_locked() const;

  RuntimeLimits limits_;
  std::mutex mu_;
  std::condition_variable idle_cv_;
  LaneState lanes_[2];
  bool stopping_ = false;
};

}  // namespace vistora
