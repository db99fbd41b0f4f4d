#include "app/runtime.hpp"

#include <chrono>

namespace vistora {

namespace {
constexpr auto kSpareWorkerLinger = std::chrono::seconds(30);
}

Runtime::Runtime(size_t core_workers)
    : core_(core_workers ? core_workers : std::max(2u, std::thread::hardware_concurrency())) {}

Runtime::~Runtime() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  std::unique_lock lock(mu_);
  idle_cv_.wait(lock, [&] { return workers_ == 0; });
}

void Runtime::spawn(std::function<void()> task) {
  std::lock_guard lock(mu_);
  queue_.push_back(std::move(task));
  if (waiting_ >= queue_.size()) {
    cv_.notify_one();
    return;
  }
  bool core = workers_ < core_;
  ++workers_;
  std::thread([this, core] { work(core); }).detach();
}

void Runtime::wait_idle() {
  std::unique_lock lock(mu_);
  idle_cv_.wait(lock, [&] { return queue_.empty() && running_ == 0; });
}

bool Runtime::wait_idle_for(std::chrono::milliseconds limit) {
  std::unique_lock lock(mu_);
  return idle_cv_.wait_for(lock, limit, [&] { return queue_.empty() && running_ == 0; });
}

void Runtime::work(bool core) {
  std::unique_lock lock(mu_);
  for (;;) {
    ++waiting_;
    bool got = core ? (cv_.wait(lock, [&] { return stopping_ || !queue_.empty(); }), true)
                    : cv_.wait_for(lock, kSpareWorkerLinger, [&] { return stopping_ || !queue_.empty(); });
    --waiting_;
    if (queue_.empty() && (stopping_ || !got)) break;
    auto task = std::move(queue_.front());
    queue_.pop_front();
    ++running_;
    lock.unlock();
    task();
    lock.lock();
    --running_;
    if (queue_.empty() && running_ == 0) idle_cv_.notify_all();
  }
  --workers_;
  idle_cv_.notify_all();
}

}  // namespace vistora
