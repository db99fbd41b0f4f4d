/*
 * Counts SQL statements by tracing connections opened while a StatementLog exists, and searches
 * query plans for whole-table reads that repeat. The constructor registers on_open for new
 * connections; on_open installs on_statement, which counts into the map behind active under
 * log_mutex. take hands out the counts and leaves an empty map for the next round.
 */
#include "support/statement_log.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <mutex>
#include <utility>

namespace vistora {

namespace {

std::mutex log_mutex;
std::map<std::string, int>* active = nullptr;  // guarded by log_mutex

int on_statement(unsigned, void*, void* stmt, void*) {
  // This is the text as prepared, with its placeholders, so runs with different bound values share
  // one count.
  const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
  std::lock_guard lock(log_mutex);
  // A connection can outlive the log and keeps its trace, so active may be null here.
  if (active && sql) ++(*active)[sql];
  return 0;
}

int on_open(sqlite3* db, const char**, const sqlite3_api_routines*) {
  sqlite3_trace_v2(db, SQLITE_TRACE_STMT, on_statement, nullptr);
  return SQLITE_OK;
}

using EntryPoint = void (*)();

}  // namespace

StatementLog::StatementLog() {
  std::lock_guard lock(log_mutex);
  active = new std::map<std::string, int>();
  sqlite3_auto_extension(reinterpret_cast<EntryPoint>(on_open));
}

StatementLog::~StatementLog() {
  sqlite3_cancel_auto_extension(reinterpret_cast<EntryPoint>(on_open));
  std::lock_guard lock(log_mutex);
  delete active;
  active = nullptr;
}

std::map<std::string, int> StatementLog::take() {
  std::lock_guard lock(log_mutex);
  return std::exchange(*active, {});
}

std::vector<std::string> scans_in_loops(Conn& conn, const std::string& sql, bool per_row) {
  struct Line {
    int id, parent;
    std::string detail;
  };
  std::vector<Line> plan;
  auto st = conn.prepare("EXPLAIN QUERY PLAN " + sql);
  if (!st.ok()) {
    ADD_FAILURE() << "no plan for " << sql << ": " << st.error().detail;
    return {};
  }
  while (true) {
    auto row = st->step();
    if (!row.ok() || !*row) break;
    plan.push_back({static_cast<int>(st->int64(0)), static_cast<int>(st->int64(1)), st->text(3)});
  }
  auto is_loop = [](const Line& l) { return l.detail.starts_with("SCAN ") || l.detail.starts_with("SEARCH "); };
  auto reads_all = [](const Line& l) {
    return (l.detail.starts_with("SCAN ") && l.detail != "SCAN CONSTANT ROW") ||
           l.detail.find("AUTOMATIC") != std::string::npos;
  };
  auto parent_of = [&](const Line& l) -> const Line* {
    for (const auto& p : plan)
      if (p.id == l.parent) return &p;
    return nullptr;
  };
  std::vector<std::string> out;
  for (size_t i = 0; i < plan.size(); ++i) {
    const Line& l = plan[i];
    if (!reads_all(l)) continue;
    bool inner = false;
    // The tables of a join share a parent and the outer loop is listed first. For sibling lines
    // SCAN a and SCAN b, only SCAN b has an earlier loop and counts as inner.
    for (size_t j = 0; j < i; ++j) inner = inner || (plan[j].parent == l.parent && is_loop(plan[j]));
    bool correlated = false;
    // Climbs through all ancestors, since the scan may sit several levels below the CORRELATED
    // line.
    for (const Line* p = parent_of(l); p; p = parent_of(*p)) correlated = correlated || p->detail.starts_with("CORRELATED");
    if (per_row || inner || correlated) out.push_back(l.detail);
  }
  return out;
}

}  // namespace vistora
