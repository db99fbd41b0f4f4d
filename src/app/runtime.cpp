/*
 * Runs queued tasks on worker threads, one task per worker at a time. spawn puts a task on its
 * lane's queue, then wakes a waiting worker, starts a new one or leaves the task for a busy one;
 * work takes tasks from the front until it may leave. Both lanes share one mutex, which guards
 * queues, counters and the stop flag and is released while a task runs.
 */
#include "app/runtime.hpp"

#include <algorithm>
#include <system_error>
#include <thread>

namespace vistora {

namespace {

constexpr auto kSpareWorkerLinger = std::chrono::seconds(30);

bool start_detached(std::function<void()> body) {
  try {
    std::thread(std::move(body)).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace

Runtime::Runtime(RuntimeLimits limits) : limits_(std::move(limits)) {
  // The system may report 0 processors when it cannot tell; the result is then 4.
  size_t cores = std::max(4u, std::thread::hardware_concurrency());
  auto& quick = lanes_[static_cast<int>(Lane::Quick)];
  quick.max = limits_.quick ? limits_.quick : cores;
  quick.core = quick.max;
  auto& blocking = lanes_[static_cast<int>(Lane::Blocking)];
  blocking.max = std::max<size_t>(limits_.blocking, 1);
  blocking.core = std::min(blocking.max, cores);
  if (!limits_.start_thread) limits_.start_thread = start_detached;
}

Runtime::~Runtime() {
  std::unique_lock lock(mu_);
  stopping_ = true;
  for (auto& lane : lanes_) lane.cv.notify_all();
  idle_cv_.wait(lock, [&] { return lanes_[0].workers == 0 && lanes_[1].workers == 0; });
}

Status Runtime::spawn(std::function<void()> task, Lane which) {
  std::lock_guard lock(mu_);
  LaneState& lane = lanes_[static_cast<int>(which)];
  lane.queue.push_back(std::move(task));
  // A woken worker counts as waiting until it holds the lock, so the whole queue is compared: with
  // one waiter, a first task wakes it, and a second makes the queue two long and starts another
  // worker.
  if (lane.waiting >= lane.queue.size()) {
    lane.cv.notify_one();
    return {};
  }
  if (lane.workers >= lane.max) return {};  // a busy worker takes it when done
  bool core = lane.workers < lane.core;
  ++lane.workers;
  // Called with the lock held, and work begins by taking it, so the starter must not run the body
  // on the calling thread.
  if (limits_.start_thread([this, &lane, core] { work(lane, core); })) return {};
  --lane.workers;
  if (lane.workers > 0) return {};
  lane.queue.pop_back();
  return app_err(code::SERVER, "unable to start a worker thread");
}

void Runtime::wait_idle() {
  std::unique_lock lock(mu_);
  idle_cv_.wait(lock, [&] { return idle_locked(); });
}

bool Runtime::wait_idle_for(std::chrono::milliseconds limit) {
  std::unique_lock lock(mu_);
  return idle_cv_.wait_for(lock, limit, [&] { return idle_locked(); });
}

size_t Runtime::thread_count() {
  std::lock_guard lock(mu_);
  return lanes_[0].workers + lanes_[1].workers;
}

bool Runtime::idle_locked() const {
  return std::all_of(std::begin(lanes_), std::end(lanes_),
                     [](const LaneState& l) { return l.queue.empty() && l.running == 0; });
}

void Runtime::work(LaneState& lane, bool core) {
  std::unique_lock lock(mu_);
  for (;;) {
    ++lane.waiting;
    auto ready = [&] { return stopping_ || !lane.queue.empty(); };
    bool got = core ? (lane.cv.wait(lock, ready), true) : lane.cv.wait_for(lock, kSpareWorkerLinger, ready);
    --lane.waiting;
    // On stop a worker leaves only once its queue is empty; a spare one also leaves when its wait
    // timed out.
    if (lane.queue.empty() && (stopping_ || !got)) break;
    auto task = std::move(lane.queue.front());
    lane.queue.pop_front();
    ++lane.running;
    lock.unlock();
    task();
    task = nullptr;  // what it holds goes before the lock is taken again
    lock.lock();
    --lane.running;
    if (idle_locked()) idle_cv_.notify_all();
  }
  --lane.workers;
  idle_cv_.notify_all();
}

}  // namespace vistora
