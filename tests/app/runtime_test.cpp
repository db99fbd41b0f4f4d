/*
 * Checks how Runtime shares work among a bounded number of threads: how many it starts per lane,
 * in what order waiting work runs and what happens when a thread cannot be started. The spawned
 * closures capture the tests' local variables by reference, so each test waits for the runtime to
 * go idle before it checks the results and lets those variables go.
 */
#include "app/runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace vistora {
namespace {

using namespace std::chrono_literals;

// Tasks that block until the test lets them all go.
struct Gate {
  std::promise<void> open;
  // A promise hands out its future only once, so it is shared here and one set_value releases
  // every waiter. It must be declared after open, because members are initialised in order of
  // declaration.
  std::shared_future<void> opened = open.get_future().share();
  void wait() const { opened.wait(); }
};

TEST(Runtime, BlockedWorkStaysWithinItsBoundAndQuickWorkStillRuns) {
  Runtime runtime({.quick = 2, .blocking = 8});
  Gate gate;
  std::atomic<int> finished{0};
  for (int i = 0; i < 2000; ++i)
    ASSERT_TRUE(runtime.spawn([&] {
      gate.wait();
      ++finished;
    }).ok());
  // No task can finish yet, so at most 8 of the 2000 hold a thread and the others wait without
  // one.
  EXPECT_LE(runtime.thread_count(), 8u);

  std::promise<void> quick;
  ASSERT_TRUE(runtime.spawn([&] { quick.set_value(); }, Lane::Quick).ok());
  // The blocking lane is stuck at the gate, so this can finish only if the quick lane has workers
  // of its own. The total may then reach 8 + 2 = 10.
  EXPECT_EQ(quick.get_future().wait_for(10s), std::future_status::ready);
  EXPECT_LE(runtime.thread_count(), 10u);

  gate.open.set_value();
  EXPECT_TRUE(runtime.wait_idle_for(60s));
  EXPECT_EQ(finished, 2000);
}

TEST(Runtime, WorkBeyondTheBoundRunsInArrivalOrder) {
  // A single worker makes the order certain; with two, a later task could reach the mutex first.
  Runtime runtime({.quick = 1, .blocking = 1});
  std::mutex mu;
  std::vector<int> order;
  for (int i = 0; i < 50; ++i)
    ASSERT_TRUE(runtime.spawn([&, i] {
      std::lock_guard lock(mu);
      order.push_back(i);
    }).ok());
  ASSERT_TRUE(runtime.wait_idle_for(30s));
  ASSERT_EQ(order.size(), 50u);
  EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
}

TEST(Runtime, AThreadTheSystemRefusesIsAnErrorNotAnAbort) {
  std::atomic<bool> refuse{true};
  RuntimeLimits limits{.quick = 1, .blocking = 2};
  limits.start_thread = [&](std::function<void()> body) {
    if (refuse) return false;
    std::thread(std::move(body)).detach();
    return true;
  };
  Runtime runtime(limits);
  bool ran = false;
  auto refused = runtime.spawn([&] { ran = true; });
  // With no worker alive, nothing would ever run the task, so spawn must fail. The last check on
  // ran shows that the refused task was dropped and not kept for a later worker.
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().code, code::SERVER);
  EXPECT_EQ(runtime.thread_count(), 0u);

  // With one worker alive, a refused second one only leaves the work queued for it.
  refuse = false;
  Gate gate;
  ASSERT_TRUE(runtime.spawn([&] { gate.wait(); }).ok());
  refuse = true;
  std::atomic<bool> second{false};
  EXPECT_TRUE(runtime.spawn([&] { second = true; }).ok());
  gate.open.set_value();
  ASSERT_TRUE(runtime.wait_idle_for(30s));
  EXPECT_TRUE(second);
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace vistora
