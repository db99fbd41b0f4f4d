/*
 * Runs a statement to its end and copies the column values of each row into a vector.
 */
#include "support/sql_rows.hpp"

#include <gtest/gtest.h>

namespace vistora {

std::vector<SqlRow> all_rows(Conn& conn, std::string_view sql) {
  std::vector<SqlRow> out;
  auto st = conn.prepare(sql);
  EXPECT_TRUE(st.ok()) << sql << ": " << st.error().detail;
  if (!st.ok()) return out;
  for (;;) {
    auto more = st->step();
    EXPECT_TRUE(more.ok()) << sql << ": " << more.error().detail;
    // A failed step ends the loop as well and returns the rows read before it.
    if (!more.ok() || !*more) return out;
    SqlRow row;
    for (int i = 0; i < st->column_count(); ++i) row.push_back(st->value(i));
    out.push_back(std::move(row));
  }
}

}  // namespace vistora
