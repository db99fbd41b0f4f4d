/*
 * Brings a SQLite database up to a list of migrations and opens a pool on it. `apply_migrations`
 * checks the recorded versions against the list, then passes the unrecorded ones in ascending
 * order to `apply_one`, which looks again under the write lock. Processes share their progress
 * through the `_migrations` table.
 */
#include "db/migration.hpp"

#include <chrono>
#include <map>

#include "core/clock.hpp"
#include "core/hashing.hpp"

namespace vistora {

namespace {

constexpr std::string_view kBookkeeping = R"(CREATE TABLE IF NOT EXISTS _migrations (
  version INTEGER PRIMARY KEY,
  description TEXT NOT NULL,
  installed_on INTEGER NOT NULL,
  success INTEGER NOT NULL,
  checksum BLOB NOT NULL,
  execution_time INTEGER NOT NULL
))";

struct Recorded {
  bool success;
  std::string checksum;
};

// Refuses a recorded version that failed, that this program does not have
// (`m` null), or whose SQL text has changed since.
Status check_recorded(int64_t version, const Recorded& rec, const Migration* m) {
  std::string name = "migration " + std::to_string(version);
  if (!rec.success) return app_err_db(name + " is partially applied; fix and remove it manually");
  // Must come before the checksum test, which dereferences `m`.
  if (!m) return app_err_db(name + " was previously applied but is missing in the resolved migrations");
  // Compares raw digests of the whole text, so even a changed space or SQL comment counts as a
  // modification.
  if (rec.checksum != sha384_raw(m->sql)) return app_err_db(name + " was previously applied but has been modified");
  return {};
}

Result<std::map<int64_t, Recorded>> read_recorded(Conn& conn) {
  std::map<int64_t, Recorded> out;
  auto st = TRY(conn.prepare("SELECT version, success, checksum FROM _migrations ORDER BY version"));
  while (TRY(st.step())) out[st.int64(0)] = {st.int64(1) != 0, st.text(2)};
  return out;
}

// Runs `m` unless it is recorded by the time the write lock is held: another
// process starting on the same fresh database may have applied it meanwhile.
Status apply_one(Conn& conn, const Migration& m, const std::string& checksum) {
  // Taken before the lock, so the recorded time includes waiting for another writer.
  const auto started = std::chrono::steady_clock::now();
  auto tx = TRY(WriteTx::begin(conn));
  auto recorded = TRY(read_recorded(conn));
  if (auto it = recorded.find(m.version); it != recorded.end()) {
    TRY(check_recorded(m.version, it->second, &m));
    return tx.commit();
  }
  // On failure the early return destroys `tx`, which rolls back the schema change and leaves no
  // record. `m.sql` must not end the transaction itself, or the two would no longer stand or fall
  // together.
  TRY(conn.exec(m.sql));
  auto st = TRY(conn.prepare(
      "INSERT INTO _migrations(version, description, installed_on, success, checksum, execution_time) "
      "VALUES(?,?,?,1,?,-1)"));
  st.bind_all(m.version, m.description, system_now_ms());
  // Bound by hand because `Stmt::bind` would store the digest as TEXT. It is parameter 4, as
  // `success` is a literal 1 in the SQL.
  sqlite3_bind_blob(st.raw(), 4, checksum.data(), static_cast<int>(checksum.size()), SQLITE_TRANSIENT);
  TRY(st.run());
  TRY(tx.commit());
  const auto took = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::steady_clock::now() - started);
  // Runs after the commit so that the commit is timed too. If the process stops before this, the
  // row keeps -1, which no check reads.
  TRY(conn.run("UPDATE _migrations SET execution_time = ? WHERE version = ?",
               static_cast<int64_t>(took.count()), m.version));
  return {};
}

}  // namespace

Status apply_migrations(Conn& conn, const std::vector<Migration>& migrations) {
  TRY(conn.exec(kBookkeeping));
  auto recorded = TRY(read_recorded(conn));
  std::map<int64_t, const Migration*> known;
  // Sorts by version whatever the order of the list; of two entries with one version, the later
  // wins.
  for (const auto& m : migrations) known[m.version] = &m;

  // The whole record is checked before the first migration runs.
  for (const auto& [version, rec] : recorded) {
    auto it = known.find(version);
    TRY(check_recorded(version, rec, it == known.end() ? nullptr : it->second));
  }
  for (const auto& [version, m] : known) {
    if (recorded.count(version)) continue;
    TRY(apply_one(conn, *m, sha384_raw(m->sql)));
  }
  return {};
}

Result<std::shared_ptr<DbPool>> db_open(const std::string& path, PoolOptions opts) {
  auto pool = TRY(DbPool::connect(path, opts));
  {
    // The inner scope gives the connection back to the pool before the caller gets it.
    auto conn = TRY(pool->acquire());
    TRY(apply_migrations(*conn, builtin_migrations()));
  }
  return pool;
}

}  // namespace vistora
