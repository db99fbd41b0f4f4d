#pragma once
// The process's pool of SQLite connections. Tasks take a connection for one
// statement or one transaction and give it back at once; waiters are served in
// arrival order, and a connection given back wakes the next waiter alone.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "db/sqlite.hpp"

namespace vistora {

struct PoolOptions {
  size_t max_connections = 4;
  std::chrono::milliseconds acquire_timeout{30'000};
  std::chrono::milliseconds idle_timeout{600'000};
  std::chrono::milliseconds max_lifetime{1'800'000};
  // Ends the acquire timeout: a waiter gives up when the clock's timer fires.
  std::shared_ptr<Clock> clock = system_clock();
};

class DbPool;

// A connection on loan from the pool; goes back when destroyed.
class PooledConn {
 public:
  PooledConn(PooledConn&& o) noexcept;
  PooledConn& operator=(PooledConn&&) = delete;
  ~PooledConn();
  Conn& operator*() { return conn_; }
  Conn* operator->() { return &conn_; }

 private:
  friend class DbPool;
  PooledConn(std::shared_ptr<DbPool> pool, Conn c, std::chrono::steady_clock::time_point born)
      : pool_(std::move(pool)), conn_(std::move(c)), born_(born) {}
  std::shared_ptr<DbPool> pool_;
  Conn conn_;
  std::chrono::steady_clock::time_point born_;
};

class DbPool : public std::enable_shared_from_this<DbPool> {
 public:
  // Makes a pool on `path` and opens one connection at once (creating the file),
  // which is checked and kept. Fails with E_DB.
  static Result<std::shared_ptr<DbPool>> connect(std::string path, PoolOptions opts = {});

  // Waits for a free connection, first come first served, opening one while fewer
  // than the maximum are open. E_DB after the acquire timeout.
  Result<PooledConn> acquire();

  const std::string& path() const { return path_; }
  size_t open_count();
  // How many callers are inside acquire() waiting for their turn right now.
  size_t waiting_count();

  DbPool(std::string path, PoolOptions opts) : path_(std::move(path)), opts_(opts) {}

 private:
  friend class PooledConn;
  struct Idle {
    Conn conn;
    std::chrono::steady_clock::time_point born, since;
  };
  // Shared with the waiter's timeout timer, which may fire after it has left.
  struct Waiter {
    std::condition_variable cv;
    bool timed_out = false;  // guarded by the pool's mutex
  };
  void arm_timeout_locked(std::unique_lock<std::mutex>& lock, const std::shared_ptr<Waiter>& me);
  void give_back(Conn c, std::chrono::steady_clock::time_point born);
  void wake_next_locked();

  std::string path_;
  PoolOptions opts_;
  std::mutex mu_;
  std::vector<Idle> idle_;
  size_t open_ = 0;
  std::deque<Waiter*> waiters_;  // first in, first served
};

}  // namespace vistora
