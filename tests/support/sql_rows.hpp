#pragma once
// Reading whole result sets in tests, to compare a database before and after.
#include <string_view>
#include <vector>

#include "db/sqlite.hpp"

namespace vistora {

using SqlRow = std::vector<SqlValue>;

// Every row of `sql`; a failing statement fails the calling test.
std::vector<SqlRow> all_rows(Conn& conn, std::string_view sql);

}  // namespace vistora
