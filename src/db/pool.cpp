#include "db/pool.hpp"

#include <algorithm>

namespace vistora {

using steady = std::chrono::steady_clock;

PooledConn::PooledConn(PooledConn&& o) noexcept
    : pool_(std::move(o.pool_)), conn_(std::move(o.conn_)), born_(o.born_) {}

PooledConn::~PooledConn() {
  if (pool_) pool_->give_back(std::move(conn_), born_);
}

Result<std::shared_ptr<DbPool>> DbPool::connect(std::string path, PoolOptions opts) {
  auto pool = std::make_shared<DbPool>(std::move(path), opts);
  { auto first = TRY(pool->acquire()); }
  return pool;
}

size_t DbPool::open_count() {
  std::lock_guard lock(mu_);
  return open_;
}

size_t DbPool::waiting_count() {
  std::lock_guard lock(mu_);
  return waiters_.size();
}

Result<PooledConn> DbPool::acquire() {
  std::unique_lock lock(mu_);
  auto me = std::make_shared<Waiter>();
  waiters_.push_back(me.get());
  auto my_turn = [&] {
    return waiters_.front() == me.get() && (!idle_.empty() || open_ < opts_.max_connections);
  };
  if (!my_turn()) {
    arm_timeout_locked(lock, me);
    me->cv.wait(lock, [&] { return my_turn() || me->timed_out; });
  }
  if (!my_turn()) {
    bool was_first = waiters_.front() == me.get();
    waiters_.erase(std::find(waiters_.begin(), waiters_.end(), me.get()));
    if (was_first) wake_next_locked();
    return app_err_db("pool timed out while waiting for an open connection");
  }
  waiters_.pop_front();

  const auto now = steady::now();
  // Retire connections that idled or lived too long; take the freshest idle one.
  while (!idle_.empty()) {
    Idle it = std::move(idle_.back());
    idle_.pop_back();
    if (now - it.since > opts_.idle_timeout || now - it.born > opts_.max_lifetime) {
      --open_;
      continue;
    }
    if (it.conn.in_transaction()) (void)it.conn.exec("ROLLBACK");
    wake_next_locked();  // another idle connection may serve the next one too
    return PooledConn(shared_from_this(), std::move(it.conn), it.born);
  }
  ++open_;
  wake_next_locked();
  lock.unlock();
  auto conn = Conn::open(path_);
  if (!conn.ok()) {
    std::lock_guard relock(mu_);
    --open_;
    wake_next_locked();
    return conn.error();
  }
  return PooledConn(shared_from_this(), std::move(conn.value()), now);
}

void DbPool::give_back(Conn c, steady::time_point born) {
  std::lock_guard lock(mu_);
  const auto now = steady::now();
  if (now - born > opts_.max_lifetime) {
    --open_;
  } else {
    idle_.push_back({std::move(c), born, now});
  }
  wake_next_locked();
}

// Starts `me`'s acquire timeout on the pool's clock. The clock may call back at
// once (a test clock does), so the lock is let go meanwhile; the caller
// re-checks its turn afterwards. The timer holds the waiter and only a weak
// hold on the pool, since it can fire long after the waiter was served.
void DbPool::arm_timeout_locked(std::unique_lock<std::mutex>& lock, const std::shared_ptr<Waiter>& me) {
  std::weak_ptr<DbPool> weak_pool = weak_from_this();
  lock.unlock();
  opts_.clock->call_after(opts_.acquire_timeout, [weak_pool, me] {
    auto pool = weak_pool.lock();
    if (!pool) return;
    std::lock_guard timer_lock(pool->mu_);
    me->timed_out = true;
    me->cv.notify_one();
  });
  lock.lock();
}

// Only the first waiter can be served; it passes the turn on once served.
void DbPool::wake_next_locked() {
  if (!waiters_.empty()) waiters_.front()->cv.notify_one();
}

}  // namespace vistora
