#include "db/migration.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace vistora {
namespace {

TEST(Migrations, FreshDatabaseIsWalWithForeignKeysAndAllVersions) {
  TempDir dir;
  auto pool = db_open((dir.path() / "vistora.db").string());
  ASSERT_TRUE(pool.ok()) << pool.error().detail;
  auto conn = (*pool)->acquire();
  ASSERT_TRUE(conn.ok());
  auto mode = (*conn)->query("PRAGMA journal_mode");
  ASSERT_TRUE(mode.ok());
  ASSERT_TRUE(*mode->step());
  EXPECT_EQ(mode->text(0), "wal");
  auto fk = (*conn)->query("PRAGMA foreign_keys");
  ASSERT_TRUE(*fk->step());
  EXPECT_EQ(fk->int64(0), 1);
  auto versions = (*conn)->query("SELECT version, description, length(checksum), success FROM _migrations ORDER BY version");
  std::vector<int64_t> seen;
  while (*versions->step()) {
    seen.push_back(versions->int64(0));
    EXPECT_EQ(versions->int64(2), 48);
    EXPECT_EQ(versions->int64(3), 1);
  }
  EXPECT_EQ(seen, (std::vector<int64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

}  // namespace
}  // namespace vistora
