/*
 * Tests how the schema is brought up to date and recorded in _migrations. Most tests open a
 * database through db_open, which applies the migrations, then look at it through a separate plain
 * connection that applies none. They cover first and repeated opens, histories that must be
 * refused, failure halfway, many opens at once and an upgrade from nine versions to ten.
 */
#include "db/migration.hpp"

#include <gtest/gtest.h>

#include <future>

#include "core/hashing.hpp"
#include "db/rows.hpp"
#include "support/sql_rows.hpp"
#include "support/temp_dir.hpp"

namespace vistora {
namespace {

// The tests index rows by this column order: 0 is the version, 1 the description, 3 the success
// flag, 4 the checksum and 5 the run time.
constexpr std::string_view kRecorded =
    "SELECT version, description, installed_on, success, checksum, execution_time FROM _migrations ORDER BY version";

std::string db_file(const TempDir& dir) { return (dir.path() / "vistora.db").string(); }

std::shared_ptr<DbPool> open_ok(const TempDir& dir) {
  auto pool = db_open(db_file(dir));
  EXPECT_TRUE(pool.ok()) << pool.error().detail;
  // A failed open gives null, which callers must check before they use the pool.
  return pool.ok() ? *pool : nullptr;
}

Conn connect(const TempDir& dir) {
  auto conn = Conn::open(db_file(dir));
  EXPECT_TRUE(conn.ok());
  return std::move(conn).value();
}

TEST(Migrations, FreshDatabaseIsWalWithForeignKeysAndAllVersions) {
  TempDir dir;
  auto pool = open_ok(dir);
  ASSERT_TRUE(pool);
  auto conn = pool->acquire();
  ASSERT_TRUE(conn.ok());
  EXPECT_EQ(all_rows(**conn, "PRAGMA journal_mode"), (std::vector<SqlRow>{{std::string("wal")}}));
  EXPECT_EQ(all_rows(**conn, "PRAGMA foreign_keys"), (std::vector<SqlRow>{{int64_t{1}}}));

  const char* descriptions[] = {"init",        "settings",          "edit",
                                "edit tracks", "edit audio",        "edit subtitle",
                                "edit clip filepath", "edit clip duration", "style cache",
                                "lookup indexes"};
  const auto rows = all_rows(**conn, kRecorded);
  ASSERT_EQ(rows.size(), 10u);
  // Row i must hold version i + 1, so the versions run from 1 to 10 without a gap.
  for (size_t i = 0; i < rows.size(); ++i) {
    const auto& m = builtin_migrations()[i];
    EXPECT_EQ(rows[i][0], SqlValue(static_cast<int64_t>(i + 1)));
    EXPECT_EQ(rows[i][1], SqlValue(std::string(descriptions[i])));
    EXPECT_EQ(rows[i][3], SqlValue(int64_t{1}));
    // The checksum is the raw SHA-384 digest of the migration's SQL text, stored as a blob and not
    // as hex.
    EXPECT_EQ(rows[i][4], SqlValue(sha384_raw(m.sql))) << "checksum of " << m.version;
    EXPECT_GE(std::get<int64_t>(rows[i][5]), 0);
  }
}

TEST(Migrations, ReopeningAppliesNothing) {
  TempDir dir;
  ASSERT_TRUE(open_ok(dir));
  Conn before = connect(dir);
  // The snapshot includes the install time and run time, so a migration applied again would show
  // even if it left the schema the same.
  const auto recorded = all_rows(before, kRecorded);
  const auto schema = all_rows(before, "SELECT sql FROM sqlite_master ORDER BY name");

  ASSERT_TRUE(open_ok(dir));
  Conn after = connect(dir);
  EXPECT_EQ(all_rows(after, kRecorded), recorded);
  EXPECT_EQ(all_rows(after, "SELECT sql FROM sqlite_master ORDER BY name"), schema);
}

TEST(Migrations, RefusesADatabaseWithoutChangingIt) {
  // Each case alters the record of a fully migrated database in one way: a version the program
  // does not know, a success flag of 0, or a checksum that no longer fits.
  const struct {
    const char* name;
    const char* tamper;
    const char* detail;
  } cases[] = {
      {"written by a newer program",
       "INSERT INTO _migrations VALUES(11, 'future', 0, 1, x'00', 0)",
       "migration 11 was previously applied but is missing in the resolved migrations"},
      {"partly migrated", "UPDATE _migrations SET success = 0 WHERE version = 10",
       "migration 10 is partially applied; fix and remove it manually"},
      {"changed checksum", "UPDATE _migrations SET checksum = x'00' WHERE version = 3",
       "migration 3 was previously applied but has been modified"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    ASSERT_TRUE(open_ok(dir));
    {
      Conn conn = connect(dir);
      ASSERT_TRUE(conn.exec(c.tamper).ok());
    }
    Conn conn = connect(dir);
    // Taken after the tampering, so the comparison below shows that the refused open neither
    // repaired nor added a record.
    const auto recorded = all_rows(conn, kRecorded);
    auto reopened = db_open(db_file(dir));
    ASSERT_FALSE(reopened.ok()) << c.name;
    EXPECT_EQ(reopened.error().to_json(), app_err_db(c.detail).to_json()) << c.name;
    EXPECT_EQ(all_rows(conn, kRecorded), recorded) << c.name;
  }
}

TEST(Migrations, ChangedMigrationTextIsDetected) {
  TempDir dir;
  ASSERT_TRUE(open_ok(dir));
  Conn conn = connect(dir);
  auto changed = builtin_migrations();
  const std::string edited = std::string(changed[2].sql) + "\n";  // even a line end counts
  // Index 2 is version 3. Here the program's text differs from the record, the reverse of the
  // tampered checksum above, and the error must be the same.
  changed[2].sql = edited;
  auto r = apply_migrations(conn, changed);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().to_json(), app_err_db("migration 3 was previously applied but has been modified").to_json());
}

TEST(Migrations, FailingMigrationLeavesNothingRecorded) {
  TempDir dir;
  ASSERT_TRUE(open_ok(dir));
  Conn conn = connect(dir);
  auto list = builtin_migrations();
  // The first statement succeeds and the second fails, so the new table has to be rolled back
  // together with the record of version 11.
  list.push_back({11, "broken", "CREATE TABLE half_done(a);\nINSERT INTO no_such_table VALUES(1);"});
  auto r = apply_migrations(conn, list);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().to_json(), app_err_db("no such table: no_such_table").to_json());
  EXPECT_EQ(all_rows(conn, "SELECT count(*) FROM _migrations WHERE version = 11"), (std::vector<SqlRow>{{int64_t{0}}}));
  EXPECT_TRUE(all_rows(conn, "SELECT name FROM sqlite_master WHERE name = 'half_done'").empty());

  // The same version may now come with other text, because the failed attempt left no checksum to
  // compare with. A leftover half_done table would make this CREATE fail.
  list.back().sql = "CREATE TABLE half_done(a);";
  ASSERT_TRUE(apply_migrations(conn, list).ok());
  EXPECT_EQ(all_rows(conn, "SELECT description FROM _migrations WHERE version = 11"),
            (std::vector<SqlRow>{{std::string("broken")}}));
}

TEST(Migrations, ManyFirstOpensAtOnceApplyEachVersionOnce) {
  TempDir dir;
  std::vector<std::future<std::string>> opens;
  for (int i = 0; i < 16; ++i)
    opens.push_back(std::async(std::launch::async, [&] {
      auto pool = db_open(db_file(dir));
      return pool.ok() ? std::string() : pool.error().detail;
    }));
  for (auto& o : opens) EXPECT_EQ(o.get(), "");
  Conn conn = connect(dir);
  EXPECT_EQ(*query_int(conn, "SELECT COUNT(*) FROM _migrations"), 10);
  // Ten rows and ten distinct versions together rule out both a missing and a doubled entry.
  EXPECT_EQ(*query_int(conn, "SELECT COUNT(DISTINCT version) FROM _migrations"), 10);
}

TEST(Migrations, AnOlderDataFolderGetsTheNewerVersionsAtItsNextStart) {
  TempDir dir;
  {
    Conn conn = connect(dir);
    auto first_nine = builtin_migrations();
    // Dropping the tenth entry leaves the database as a program that knew nine migrations would
    // have left it.
    first_nine.resize(9);
    ASSERT_TRUE(apply_migrations(conn, first_nine).ok());
    ASSERT_TRUE(conn.exec("INSERT INTO project (id, title, media_root, created_at, updated_at) "
                          "VALUES ('p', 'kept', 'p', 1, 1)").ok());
  }
  ASSERT_TRUE(open_ok(dir));
  Conn conn = connect(dir);
  EXPECT_EQ(*query_int(conn, "SELECT MAX(version) FROM _migrations"), 10);
  // Looks for the indexes in the schema itself, since a recorded version number does not prove
  // that they exist.
  EXPECT_EQ(*query_int(conn, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name IN "
                             "('idx_task_target', 'idx_take_thumb', 'idx_take_task', 'idx_shot_asset_asset')"),
            4);
  EXPECT_EQ(all_rows(conn, "SELECT title FROM project"), (std::vector<SqlRow>{{std::string("kept")}}));
}

// Replacing or deleting a row makes the foreign key check look up the rows that
// refer to it; without an index that is a scan of the whole child table per row.
TEST(Migrations, EveryForeignKeyLeadsAnIndexOfItsTable) {
  TempDir dir;
  ASSERT_TRUE(open_ok(dir));
  Conn conn = connect(dir);
  for (const auto& table : all_rows(conn, "SELECT name FROM sqlite_master WHERE type = 'table'")) {
    const auto& name = std::get<std::string>(table[0]);
    // The column is called "from", an SQL keyword, and needs the quotes.
    for (const auto& key : all_rows(conn, "SELECT \"from\" FROM pragma_foreign_key_list('" + name + "')")) {
      const auto& column = std::get<std::string>(key[0]);
      // seqno 0 is the first column of an index; a column further back does not help a lookup by
      // that column alone. Each key column is checked by itself, so a key of two columns would
      // need an index led by each.
      auto leading = all_rows(conn,
                              "SELECT 1 FROM pragma_index_list('" + name + "') l "
                              "JOIN pragma_index_info(l.name) i ON i.seqno = 0 WHERE i.name = '" + column + "'");
      EXPECT_FALSE(leading.empty()) << name << "." << column;
    }
  }
}

}  // namespace
}  // namespace vistora
