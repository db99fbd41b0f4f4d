#pragma once
// Statements run once per row of a larger read: each is prepared on its first
// use and run again for every later row, instead of being prepared per row.
#include <map>
#include <string_view>

#include "db/sqlite.hpp"

namespace vistora {

class StmtCache {
 public:
  explicit StmtCache(Conn& conn) : conn_(conn) {}
  StmtCache(const StmtCache&) = delete;
  StmtCache& operator=(const StmtCache&) = delete;

  // `sql` (a text that outlives this cache) reset from its last run and ready
  // to step with `args` bound; E_DB when it does not prepare. The statement
  // stays open until its next use or the cache's end, so read what it gives
  // before beginning a write transaction on the same connection.
  template <class... A>
  Result<Stmt*> query(std::string_view sql, const A&... args) {
    auto it = prepared_.find(sql);
    if (it == prepared_.end()) it = prepared_.emplace(sql, TRY(conn_.prepare(sql))).first;
    sqlite3_reset(it->second.raw());
    it->second.bind_all(args...);
    return &it->second;
  }

 private:
  Conn& conn_;
  std::map<std::string_view, Stmt> prepared_;
};

}  // namespace vistora
