/*
 * Checks that a statement cache hands back the same prepared statement for the same SQL text,
 * rewound and bound to the new arguments, and reports an SQL error as a failed result.
 */
#include "db/stmt_cache.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace vistora {
namespace {

TEST(StmtCache, RunsOneStatementPerTextFromItsStartWithTheNewArguments) {
  TempDir dir;
  auto conn = Conn::open((dir.path() / "vistora.db").string());
  ASSERT_TRUE(conn.ok());
  ASSERT_TRUE(conn->exec("CREATE TABLE t(k, x); INSERT INTO t VALUES (1, 'a'), (1, 'b'), (2, 'c')").ok());
  StmtCache stmts(*conn);
  constexpr std::string_view kByKey = "SELECT x FROM t WHERE k = ? ORDER BY x";

  auto first = stmts.query(kByKey, 1);
  ASSERT_TRUE(first.ok());
  ASSERT_TRUE(*(*first)->step());
  EXPECT_EQ((*first)->text(0), "a");

  // Left after its first row, and asked again with another key.
  auto again = stmts.query(kByKey, 2);
  ASSERT_TRUE(again.ok());
  // The results hold pointers, so this compares identity. From here on `*first` also stands at the
  // rows of key 2, and its earlier row is gone.
  EXPECT_EQ(*again, *first);
  ASSERT_TRUE(*(*again)->step());
  EXPECT_EQ((*again)->text(0), "c");
  EXPECT_FALSE(*(*again)->step());

  auto other = stmts.query("SELECT COUNT(*) FROM t");
  ASSERT_TRUE(other.ok());
  EXPECT_NE(*other, *first);

  auto broken = stmts.query("SELECT nothing FROM nowhere");
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error().code, code::DB);
}

}  // namespace
}  // namespace vistora
