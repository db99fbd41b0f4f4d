// project_list over 10,000 projects against stepping the same SELECT by hand.
#include "db/rows.hpp"
#include "measure.hpp"
#include "platform/memory_token_store.hpp"

using namespace vistora;

namespace {

constexpr int kProjects = 10000;

// The statement project_list runs, read column by column without records.
constexpr const char* kRawSelect =
    "SELECT p.*, (SELECT COUNT(*) FROM episode e WHERE e.project_id = p.id) AS episode_count, "
    "(SELECT COUNT(*) FROM asset a WHERE a.project_id = p.id) AS asset_count FROM project p "
    "WHERE p.archived = 0 ORDER BY p.updated_at DESC";

void fill(DbPool& pool) {
  auto conn = pool.acquire();
  if (!conn.ok()) std::exit(1);
  auto tx = WriteTx::begin(**conn);
  for (int i = 0; i < kProjects; ++i) {
    std::string id = "p" + std::to_string(i);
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

  size_t listed = 0;
  double command = bench::median_seconds(15, [&] { listed = app.call("project_list").size(); });
  size_t stepped = 0;
  double raw = bench::median_seconds(15, [&] {
    auto conn = app.app->state.pool->acquire();
    auto st = (*conn)->prepare(kRawSelect);
    stepped = 0;
    while (*st->step()) {
      for (int c = 0, n = st->column_count(); c < n; ++c) (void)st->value(c);
      ++stepped;
    }
  });
  if (listed != kProjects || stepped != kProjects) {
    std::fprintf(stderr, "expected %d projects, listed %zu, stepped %zu\n", kProjects, listed, stepped);
    return 1;
  }
  bench::report("project_list of 10,000 projects", "command", command, "raw SELECT", raw, 1.5);
}
