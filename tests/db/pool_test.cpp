/*
 * Tests the connection pool: the settings of its connections, its limit of four, and how callers
 * wait once that is reached. The tests take all four connections, so further callers must queue,
 * and giving one back by destroying its PooledConn lets the queue move. Ordering is made certain
 * by watching the pool's waiting count or the timers of a ManualClock, not by sleeping.
 */
#include "db/pool.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "queue/manual_clock.hpp"
#include "support/sql_rows.hpp"
#include "support/temp_dir.hpp"

namespace vistora {
namespace {

using namespace std::chrono_literals;

std::shared_ptr<DbPool> pool_in(const TempDir& dir, std::chrono::milliseconds acquire_timeout) {
  PoolOptions opts;
  opts.acquire_timeout = acquire_timeout;
  auto pool = DbPool::connect((dir.path() / "vistora.db").string(), opts);
  EXPECT_TRUE(pool.ok());
  return *pool;
}

// Four is the pool's limit under the options used here. The caller must keep the vector, since
// dropping an element returns that connection to the pool.
std::vector<PooledConn> take_all_four(DbPool& pool) {
  std::vector<PooledConn> held;
  for (int i = 0; i < 4; ++i) {
    auto c = pool.acquire();
    EXPECT_TRUE(c.ok());
    held.push_back(std::move(c).value());
  }
  return held;
}

// Waits up to ten seconds until `ready` holds; answers whether it did.
template <class Pred>
bool eventually(Pred ready) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  // The condition is tested before the deadline, so one that already holds is accepted however
  // late the thread runs.
  while (!ready()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

bool waiters_reach(DbPool& pool, size_t n) {
  return eventually([&] { return pool.waiting_count() >= n; });
}

TEST(DbPool, EveryConnectionHasTheSameSettings) {
  TempDir dir;
  auto pool = pool_in(dir, 1s);
  // Holding the four together ensures that they are different connections; taken one after
  // another, the same one could come back each time.
  auto held = take_all_four(*pool);
  for (auto& c : held) {
    EXPECT_EQ(all_rows(*c, "PRAGMA journal_mode"), (std::vector<SqlRow>{{std::string("wal")}}));
    EXPECT_EQ(all_rows(*c, "PRAGMA foreign_keys"), (std::vector<SqlRow>{{int64_t{1}}}));
    EXPECT_EQ(all_rows(*c, "PRAGMA busy_timeout"), (std::vector<SqlRow>{{int64_t{5000}}}));
    // SQLite reads a negative cache size as KiB, so -32768 is 32 MiB.
    EXPECT_EQ(all_rows(*c, "PRAGMA cache_size"), (std::vector<SqlRow>{{int64_t{-32768}}}));
    EXPECT_EQ(all_rows(*c, "PRAGMA temp_store"), (std::vector<SqlRow>{{int64_t{2}}}));  // memory
  }
  EXPECT_EQ(pool->open_count(), 4u);
}

TEST(DbPool, FifthConcurrentAcquireTimesOutWithADatabaseError) {
  TempDir dir;
  auto pool = pool_in(dir, 200ms);
  auto held = take_all_four(*pool);
  const auto started = std::chrono::steady_clock::now();
  auto fifth = pool->acquire();
  ASSERT_FALSE(fifth.ok());
  EXPECT_EQ(fifth.error().to_json(), app_err_db("pool timed out while waiting for an open connection").to_json());
  // The error must come after the full timeout and not as soon as the pool is found empty.
  EXPECT_GE(std::chrono::steady_clock::now() - started, 200ms);

  held.pop_back();
  EXPECT_TRUE(pool->acquire().ok()) << "a returned connection serves the next request";
}

TEST(DbPool, WaitersAreServedInArrivalOrder) {
  TempDir dir;
  auto pool = pool_in(dir, 10s);
  auto held = take_all_four(*pool);

  std::mutex mu;
  std::vector<int> served;
  std::vector<std::thread> waiters;
  for (int i = 0; i < 5; ++i) {
    // The number is captured by value, because the loop changes i while the thread may still be
    // running.
    waiters.emplace_back([&, i] {
      auto c = pool->acquire();
      ASSERT_TRUE(c.ok());
      // The lock is released before c is destroyed, as locals go in reverse order. Each waiter has
      // thus written its number before the connection passes on, which makes the list a true
      // serving order.
      std::lock_guard lock(mu);
      served.push_back(i);
    });
    // The next thread starts only when this one is counted as waiting; otherwise the scheduler
    // would decide the arrival order.
    EXPECT_TRUE(waiters_reach(*pool, i + 1)) << "waiter " << i << " never joined the queue";
  }
  held.pop_back();  // one connection passes from waiter to waiter
  for (auto& t : waiters) t.join();
  EXPECT_EQ(served, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(DbPool, ATimedOutWaiterDoesNotBlockThoseBehindIt) {
  TempDir dir;
  auto clock = std::make_shared<ManualClock>();
  clock->hold_timers(true);  // each waiter's timeout fires only when the test says
  PoolOptions opts;
  opts.clock = clock;
  auto pool = DbPool::connect((dir.path() / "vistora.db").string(), opts);
  ASSERT_TRUE(pool.ok());
  auto held = take_all_four(**pool);
  EXPECT_EQ(clock->held_count(), 0u) << "a caller served at once starts no timeout";

  std::promise<bool> first_got, second_got;
  auto first_result = first_got.get_future();
  auto second_result = second_got.get_future();
  std::thread first, second;
  // However the test ends, every waiter is let go and joined.
  struct LetGo {
    ManualClock& clock;
    std::vector<PooledConn>& held;
    std::thread &first, &second;
    // Runs before the other locals are destroyed, because let_go is declared last. A thread that
    // is still joinable when destroyed ends the whole program, and an early failed assertion may
    // leave a thread that was not started, hence the joinable checks.
    ~LetGo() {
      clock.hold_timers(false);
      clock.fire_held();
      held.clear();
      if (first.joinable()) first.join();
      if (second.joinable()) second.join();
    }
  } let_go{*clock, held, first, second};

  first = std::thread([&] { first_got.set_value((*pool)->acquire().ok()); });
  // The second thread must not start earlier, or the oldest held timer might be its own and the
  // wrong waiter would time out.
  ASSERT_TRUE(eventually([&] { return clock->held_count() == 1; })) << "the first waiter never started its timeout";
  second = std::thread([&] { second_got.set_value((*pool)->acquire().ok()); });
  ASSERT_TRUE(eventually([&] { return clock->held_count() == 2; })) << "the second waiter never started its timeout";

  clock->fire_oldest_held();  // only the first waiter's time runs out
  // A bounded wait turns a stuck waiter into a failed test instead of a hang.
  ASSERT_EQ(first_result.wait_for(10s), std::future_status::ready) << "the first waiter ignored its timeout";
  EXPECT_FALSE(first_result.get());
  // The count falls from two to one, so the timed-out waiter has left the queue.
  EXPECT_EQ((*pool)->waiting_count(), 1u) << "the second waiter still waits";

  // The returned connection must go to the second waiter, whose own timer is still held.
  held.pop_back();
  ASSERT_EQ(second_result.wait_for(10s), std::future_status::ready)
      << "the second waiter stayed stuck behind the timed-out one";
  EXPECT_TRUE(second_result.get());
}

}  // namespace
}  // namespace vistora
