// project_list over 10,000 projects against the same SELECT turned into the
// same answer by hand: each row's columns read by position straight into JSON,
// without records, field tables or the command table.
#include "db/rows.hpp"
#include "measure.hpp"
#include "platform/memory_token_store.hpp"

using namespace vistora;

namespace {

constexpr int kProjects = 10000;

// The statement project_list runs.
constexpr const char* kRawSelect =
    "SELECT p.*, (SELECT COUNT(*) FROM episode e WHERE e.project_id = p.id) AS episode_count, "
    "(SELECT COUNT(*) FROM asset a WHERE a.project_id = p.id) AS asset_count FROM project p "
    "WHERE p.archived = 0 ORDER BY p.updated_at DESC";

void fill(DbPool& pool) {
  auto conn = pool.acquire();
  if (!conn.ok()) std::exit(1);
  // One transaction spans the 10,000 inserts, which spares a commit per row.
  auto tx = WriteTx::begin(**conn);
  for (int i = 0; i < kProjects; ++i) {
    std::string id = "p" + std::to_string(i);
    // updated_at is the loop index and so differs in each row. The descending sort then has one
    // possible order, p9999 first and p0 last, and the two answers can be compared exactly.
    auto r = (*conn)->run(
        "INSERT INTO project (id, title, title_en, genre, logline, media_root, created_at, updated_at) "
        "VALUES (?,?,?,?,?,?,?,?)",
        id, "第" + std::to_string(i) + "部", "Title " + std::to_string(i), "悬疑,爱情",
        "A logline long enough to be like a real one, about a city at night.", id, int64_t{i}, int64_t{i});
    if (!r.ok()) std::exit(1);
  }
  if (!tx.ok() || !tx->commit().ok()) std::exit(1);
}

}  // namespace

int main() {
  bench::ScratchFolder folder;
  auto app = bench::BenchApp::start(folder.path() / "data", std::make_shared<MemoryTokenStore>());
  fill(*app.app->state.pool);

  Json listed, by_hand_answer;
  // Both lambdas store their answer outside themselves, so the last results can be compared after
  // the timing.
  auto command = [&] { listed = app.call("project_list"); };
  auto by_hand = [&] {
    auto conn = app.app->state.pool->acquire();
    auto st = (*conn)->prepare(kRawSelect);
    std::vector<std::string> names;
    // Column names are the same for the whole statement, so they are read once, before the rows.
    for (int c = 0, n = st->column_count(); c < n; ++c) names.emplace_back(st->column_name(c));
    Json out = Json::array();
    while (*st->step()) {
      Json row = Json::object();
      // Appends straight to the object's underlying storage, without a key lookup per member. This
      // relies on the SELECT giving distinct column names, as a repeated one would be added twice.
      auto& members = row.get_ref<Json::object_t&>();
      members.reserve(names.size());
      for (int c = 0, n = static_cast<int>(names.size()); c < n; ++c) {
        // SQLite types belong to the value, not the column, so the type is asked for again in each
        // row. Values other than integers and nulls are read as text.
        switch (st->column_type(c)) {
          case SQLITE_INTEGER: members.emplace_back(names[c], st->int64(c)); break;
          case SQLITE_NULL: members.emplace_back(names[c], nullptr); break;
          default: members.emplace_back(names[c], st->text(c)); break;
        }
      }
      out.push_back(std::move(row));
    }
    by_hand_answer = std::move(out);
  };
  bool met = bench::compare("project_list of 10,000 projects", 21, "command", command, "by hand", by_hand, 1.5);
  // The size check catches two answers that agree but are both short. A mismatch fails the run
  // even if the time limit was met.
  if (listed.size() != kProjects || listed != by_hand_answer) {
    std::fprintf(stderr, "the command and the hand-made answer differ\n");
    return 1;
  }
  return met ? 0 : 1;
}
