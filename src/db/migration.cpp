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

Result<std::map<int64_t, Recorded>> read_recorded(Conn& conn) {
  std::map<int64_t, Recorded> out;
  auto st = TRY(conn.prepare("SELECT version, success, checksum FROM _migrations ORDER BY version"));
  while (TRY(st.step())) out[st.int64(0)] = {st.int64(1) != 0, st.text(2)};
  return out;
}

Status apply_one(Conn& conn, const Migration& m, const std::string& checksum) {
  const auto started = std::chrono::steady_clock::now();
  auto tx = TRY(WriteTx::begin(conn));
  TRY(conn.exec(m.sql));
  auto st = TRY(conn.prepare(
      "INSERT INTO _migrations(version, description, installed_on, success, checksum, execution_time) "
      "VALUES(?,?,?,1,?,-1)"));
  st.bind_all(m.version, m.description, system_now_ms());
  sqlite3_bind_blob(st.raw(), 4, checksum.data(), static_cast<int>(checksum.size()), SQLITE_TRANSIENT);
  TRY(st.run());
  TRY(tx.commit());
  const auto took = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::steady_clock::now() - started);
  TRY(conn.run("UPDATE _migrations SET execution_time = ? WHERE version = ?",
               static_cast<int64_t>(took.count()), m.version));
  return {};
}

}  // namespace

Status apply_migrations(Conn& conn, const std::vector<Migration>& migrations) {
  TRY(conn.exec(kBookkeeping));
  auto recorded = TRY(read_recorded(conn));
  std::map<int64_t, const Migration*> known;
  for (const auto& m : migrations) known[m.version] = &m;

  for (const auto& [version, rec] : recorded) {
    if (!rec.success)
      return app_err_db("migration " + std::to_string(version) + " is partially applied; fix and remove it manually");
    if (!known.count(version))
      return app_err_db("migration " + std::to_string(version) +
                        " was previously applied but is missing in the resolved migrations");
    if (rec.checksum != sha384_raw(known[version]->sql))
      return app_err_db("migration " + std::to_string(version) +
                        " was previously applied but has been modified");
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
    auto conn = TRY(pool->acquire());
    TRY(apply_migrations(*conn, builtin_migrations()));
  }
  return pool;
}

}  // namespace vistora
