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
  Waiter me;
  waiters_.push_back(&me);
  const auto deadline = steady::now() + opts_.acquire_timeout;
  auto my_turn = [&] {
    return waiters_.front() == &me && (!idle_.empty() || open_ < opts_.max_connections);
  };
  if (!me.cv.wait_until(lock, deadline, my_turn)) {
    bool was_first = waiters_.front() == &me;
    waiters_.erase(std::find(waiters_.begin(), waiters_.end(), &me));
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

// Only the first waiter can be served; it passes the turn on once served.
void DbPool::wake_next_locked() {
  if (!waiters_.empty()) waiters_.front()->cv.notify_one();
}

}  // namespace vistora
