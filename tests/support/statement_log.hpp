#pragma once
// The statements the code runs, as the database sees them: every connection
// opened while a log lives is traced, so a test can read the real SQL texts a
// command ran and ask the database how it runs them.
#include <map>
#include <string>
#include <vector>

#include "db/sqlite.hpp"

namespace vistora {

class StatementLog {
 public:
  StatementLog();  // one at a time in a process
  ~StatementLog();
  StatementLog(const StatementLog&) = delete;
  StatementLog& operator=(const StatementLog&) = delete;

  // Each SQL text run since the last call, with how many times it ran; clears the log.
  std::map<std::string, int> take();
};

// The lines of `sql`'s query plan on `conn` that read a whole table (or build
// an automatic index, which reads one) inside a loop: under a correlated
// subquery or as the inner side of a join, or anywhere when the statement
// itself runs once per row (`per_row`).
std::vector<std::string> scans_in_loops(Conn& conn, const std::string& sql, bool per_row);

}  // namespace vistora
