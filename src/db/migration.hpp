#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/pool.hpp"

namespace vistora {

struct Migration {
  int64_t version;
  std::string_view description;
  std::string_view sql;
};

// The schema migrations built into the program, in ascending version.
const std::vector<Migration>& builtin_migrations();

// Brings the database up to date: records each applied version with its SHA-384
// checksum in `_migrations`, runs each missing one in its own transaction, and
// refuses (E_DB, nothing changed) a database that records a failed version, a
// version this program does not have, or a checksum that differs.
Status apply_migrations(Conn& conn, const std::vector<Migration>& migrations);

// Opens the pool on the database file and applies the built-in migrations.
Result<std::shared_ptr<DbPool>> db_open(const std::string& path, PoolOptions opts = {});

}  // namespace vistora
