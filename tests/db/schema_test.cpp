#include <gtest/gtest.h>

#include <algorithm>

#include "db/migration.hpp"
#include "support/sql_rows.hpp"
#include "support/temp_dir.hpp"

namespace vistora {
namespace {

// These rows build on each other: the asset and the episode refer to project p1, and the asset
// version refers to asset a1, so the parents must be inserted first.
constexpr std::string_view kProject =
    "INSERT INTO project(id, title, media_root, created_at, updated_at) VALUES('p1', 'Night Train', 'p1', 1, 1)";
constexpr std::string_view kAsset =
    "INSERT INTO asset(id, project_id, kind, name, created_at, updated_at) VALUES('a1', 'p1', 'character', 'Lin', 1, 1)";
constexpr std::string_view kAssetVersion =
    "INSERT INTO asset_version(asset_id, version, desc_prompt, created_at) VALUES('a1', 1, 'tall', 1)";
constexpr std::string_view kEpisode = "INSERT INTO episode(id, project_id, no) VALUES('e1', 'p1', 1)";

// A migrated database in its own folder holding the project "p1".
class Schema : public ::testing::Test {
 protected:
  // A failed assertion here keeps the test body from running on a database without its project.
  void SetUp() override { ASSERT_TRUE(run(kProject).ok()); }
  Status run(std::string_view sql) {
    // TRY passes an acquire error on to the caller. The connection goes back when run returns, so
    // two calls may use different ones and share no open transaction.
    auto conn = TRY(pool_->acquire());
    return conn->exec(sql);
  }

  TempDir dir_;
  // Must stay below dir_: members are built in order and destroyed in reverse, so the folder
  // exists before the database is opened and outlives the pool.
  std::shared_ptr<DbPool> pool_ = db_open((dir_.path() / "vistora.db").string()).value();
};

// One refused statement: the setup statements run first and must succeed, then the statement must
// fail with exactly the given detail.
struct Refusal {
  const char* name;
  std::vector<std::string_view> setup;
  const char* statement;
  const char* detail;
};

// Each parameter is a test with its own fixture, so the rows of one case cannot affect the next.
class SchemaRefuses : public Schema, public ::testing::WithParamInterface<Refusal> {};

TEST_P(SchemaRefuses, RowsThatBreakItsRules) {
  const Refusal& c = GetParam();
  // A setup that failed unnoticed could let the statement fail, or pass, for a reason other than
  // the one named.
  for (auto sql : c.setup) ASSERT_TRUE(run(sql).ok()) << c.name;
  auto r = run(c.statement);
  ASSERT_FALSE(r.ok()) << c.name;
  EXPECT_EQ(r.error().to_json(), app_err_db(c.detail).to_json()) << c.name;
}

// Each statement breaks a single rule, so the error can be pinned exactly. The second episode has
// the new id e2, which leaves the pair of project and number as the only clash, and the asset of a
// missing project has a valid kind.
INSTANTIATE_TEST_SUITE_P(Cases, SchemaRefuses, ::testing::ValuesIn(std::vector<Refusal>{
    {"asset of an unknown kind", {},
     "INSERT INTO asset(id, project_id, kind, name, created_at, updated_at) VALUES('a2', 'p1', 'monster', 'X', 1, 1)",
     "CHECK constraint failed: kind IN ('character','scene','prop','voice')"},
    {"second episode 1 of a project", {kEpisode},
     "INSERT INTO episode(id, project_id, no) VALUES('e2', 'p1', 1)",
     "UNIQUE constraint failed: episode.project_id, episode.no"},
    {"deleting a project that has assets", {kAsset}, "DELETE FROM project WHERE id = 'p1'",
     "FOREIGN KEY constraint failed"},
    {"deleting a project that has episodes", {kEpisode}, "DELETE FROM project WHERE id = 'p1'",
     "FOREIGN KEY constraint failed"},
    {"deleting an asset that has versions", {kAsset, kAssetVersion}, "DELETE FROM asset WHERE id = 'a1'",
     "FOREIGN KEY constraint failed"},
    {"asset of a missing project", {},
     "INSERT INTO asset(id, project_id, kind, name, created_at, updated_at) VALUES('a2', 'nope', 'prop', 'X', 1, 1)",
     "FOREIGN KEY constraint failed"},
}));

// The counterpart of the refused second episode: number 1 may occur again under p2, because
// uniqueness covers the pair and not the number alone.
TEST_F(Schema, SameEpisodeNumberInAnotherProjectIsFine) {
  ASSERT_TRUE(run(kEpisode).ok());
  ASSERT_TRUE(run("INSERT INTO project(id, title, media_root, created_at, updated_at) VALUES('p2', 'B', 'p2', 1, 1)").ok());
  EXPECT_TRUE(run("INSERT INTO episode(id, project_id, no) VALUES('e2', 'p2', 1)").ok());
}

TEST_F(Schema, EditClipWithOnlyItsFirstColumnsGetsTheLaterDefaults) {
  // There is no take t1, yet the row is accepted while foreign keys are enforced, so take_id is
  // not tied to an existing take.
  ASSERT_TRUE(run("INSERT INTO edit_clip(id, project_id, order_key, take_id, created_at) "
                  "VALUES('c1', 'p1', '000001', 't1', 1)")
                  .ok());
  auto conn = pool_->acquire();
  ASSERT_TRUE(conn.ok());
  const auto rows = all_rows(**conn,
                             "SELECT in_s, out_s, transition, transition_dur, track, start_s, volume, muted, kind, "
                             "text, pos_x, pos_y, file_path, duration_s FROM edit_clip WHERE id = 'c1'");
  // The comparison covers type as well as value: 0.0 is a real, int64_t{0} an integer, and
  // std::monostate the NULL of an out_s that was not set.
  const SqlRow expected = {0.0,  std::monostate{}, std::string("none"), 0.5,  int64_t{0}, 0.0,            1.0,
                           int64_t{0}, std::string("av"), std::string(""), 0.5, 0.88, std::string(""), 0.0};
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], expected);
}

TEST_F(Schema, EditClipColumnsKeepTheirMigrationOrder) {
  auto conn = pool_->acquire();
  ASSERT_TRUE(conn.ok());
  std::vector<std::string> names;
  // cid is the column's position in the table. SQLite places a column added by ALTER TABLE last,
  // which is why the order shows the history and created_at stands in the middle.
  for (const auto& row : all_rows(**conn, "SELECT name FROM pragma_table_info('edit_clip') ORDER BY cid"))
    names.push_back(std::get<std::string>(row[0]));
  EXPECT_EQ(names, (std::vector<std::string>{"id", "project_id", "order_key", "take_id", "in_s", "out_s",
                                             "transition", "transition_dur", "created_at", "track", "start_s",
                                             "volume", "muted", "kind", "text", "pos_x", "pos_y", "file_path",
                                             "duration_s"}));
}

// Deleting or replacing a parent row makes SQLite look for its children by the
// foreign key's columns; without an index leading with them, every such row
// reads the whole child table.
TEST_F(Schema, EveryForeignKeyLeadsAnIndexOfItsTable) {
  auto conn = pool_->acquire();
  ASSERT_TRUE(conn.ok());
  // Collects the first column of each row. That column must be text, since std::get throws for
  // another type.
  auto texts = [&](const std::string& sql) {
    std::vector<std::string> out;
    for (const auto& row : all_rows(**conn, sql)) out.push_back(std::get<std::string>(row[0]));
    return out;
  };
  std::vector<std::string> unindexed;
  for (const auto& table : texts("SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite_%'")) {
    std::vector<std::vector<std::string>> leading;  // each index's columns in order
    for (const auto& index : texts("SELECT name FROM pragma_index_list('" + table + "')"))
      leading.push_back(texts("SELECT name FROM pragma_index_info('" + index + "') ORDER BY seqno"));
    for (const auto& id : texts("SELECT DISTINCT CAST(id AS TEXT) FROM pragma_foreign_key_list('" + table + "')")) {
      auto columns = texts("SELECT \"from\" FROM pragma_foreign_key_list('" + table + "') WHERE id = " + id +
                           " ORDER BY seq");
      std::sort(columns.begin(), columns.end());
      // The index is taken by value because it is cut and sorted. For a key (a, b), an index (b,
      // a, c) is cut to (b, a), sorted to (a, b) and matches, while (a, c, b) is cut to (a, c) and
      // does not. The order within the leading columns makes no difference to an equality lookup.
      bool indexed = std::any_of(leading.begin(), leading.end(), [&](std::vector<std::string> index) {
        if (index.size() < columns.size()) return false;
        index.resize(columns.size());
        std::sort(index.begin(), index.end());
        return index == columns;
      });
      // Names the table and the key's alphabetically first column, as the columns were sorted
      // above.
      if (!indexed) unindexed.push_back(table + "(" + columns.front() + ")");
    }
  }
  // Comparing the whole list with an empty one reports the unindexed keys together instead of
  // stopping at the first.
  EXPECT_EQ(unindexed, std::vector<std::string>());
}

}  // namespace
}  // namespace vistora
