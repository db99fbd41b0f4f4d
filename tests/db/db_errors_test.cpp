/*
 * Checks how database failures reach callers: a lookup that finds no row becomes a not-found
 * error, while a broken constraint or bad SQL keeps SQLite's own message. Errors are compared as
 * JSON, so their whole serialised form counts.
 */
#include <gtest/gtest.h>

#include "db/migration.hpp"
#include "db/rows.hpp"
#include "support/temp_dir.hpp"

namespace vistora {
namespace {

TEST(DbErrors, LookupWithoutARowIsNotFoundAndOtherFailuresKeepTheDatabaseText) {
  TempDir dir;
  auto pool = db_open((dir.path() / "vistora.db").string());
  ASSERT_TRUE(pool.ok());
  auto conn = (*pool)->acquire();
  ASSERT_TRUE(conn.ok());

  auto missing = query_int(**conn, "SELECT archived FROM project WHERE id = ?", "no-such-project");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().to_json(), row_not_found().to_json());
  EXPECT_EQ(row_not_found().to_json(), app_err_not_found("row not found").to_json());

  // The kind is a valid one, so the missing project 'none' is the only rule this row breaks.
  auto orphan = (*conn)->run(
      "INSERT INTO asset(id, project_id, kind, name, created_at, updated_at) VALUES('a', 'none', 'prop', 'x', 1, 1)");
  ASSERT_FALSE(orphan.ok());
  EXPECT_EQ(orphan.error().to_json(), app_err_db("FOREIGN KEY constraint failed").to_json());

  auto bad_sql = (*conn)->prepare("SELECT x FROM nowhere");
  ASSERT_FALSE(bad_sql.ok());
  EXPECT_EQ(bad_sql.error().to_json(), app_err_db("no such table: nowhere").to_json());
}

}  // namespace
}  // namespace vistora
