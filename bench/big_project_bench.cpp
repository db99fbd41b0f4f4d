// Commands over a project the size of a season, each at growing sizes, against
// the same SQL run by hand (prepared once, in one transaction, columns read as
// the database gives them): shot_list of one episode holding every shot (each
// with 7 tasks and takes), asset_list with 110 shot links per asset, and the
// package of a project of 4 tasks and takes and 2 asset links per shot:
// exported (the whole command, and its rows read alone), imported fresh into
// an empty data folder (the whole command, and its rows written alone) and
// again over itself. Prints the cost per row; the
// goals: the cost per row at the largest size within 1.5x of the smallest, a
// re-import within 1.5x of a fresh import, and the rows the export reads and a
// fresh import writes within 1.5x of the same rows by hand.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "commands/asset_ops.hpp"
#include "core/ids.hpp"
#include "db/rows.hpp"
#include "measure.hpp"
#include "platform/memory_token_store.hpp"
#include "records/task.hpp"
#include "services/package_export.hpp"
#include "services/package_import.hpp"

using namespace vistora;
namespace fs = std::filesystem;

namespace {

void must(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "%s failed\n", what);
    std::exit(1);
  }
}

// Runs `sql` once per call with the arguments bound, on one statement prepared once.
class Writer {
 public:
  Writer(Conn& conn, const char* sql) : st_(std::move(conn.prepare(sql)).value()) {}
  template <class... A>
  void operator()(A&&... args) {
    st_.bind_all(std::forward<A>(args)...);
    must(st_.run().ok(), "insert");
    sqlite3_reset(st_.raw());
  }

 private:
  Stmt st_;
};

std::string request_of(const std::string& project, const std::string& shot) {
  TaskRequest r;
  r.prompt = "雨夜";
  r.project_id = project;
  r.shot_id = shot;
  return json_dump(r.to_json());
}

struct Season {
  std::string project;
  std::vector<std::string> episodes;
};

// A project of `shots` shots in episodes of `per_episode`, each shot with
// `takes` tasks and their takes (thumbnail included), and `assets` assets each
// picked by `links_per_asset` shots.
Season fill(DbPool& pool, int shots, int per_episode, int takes, int assets, int links_per_asset) {
  Season s{new_id(), {}};
  auto conn = std::move(pool.acquire()).value();
  auto tx = std::move(WriteTx::begin(*conn)).value();
  Writer project(*conn,
                 "INSERT INTO project (id, title, media_root, created_at, updated_at) VALUES (?,'季','m',1,1)");
  Writer episode(*conn, "INSERT INTO episode (id, project_id, no) VALUES (?,?,?)");
  Writer shot(*conn,
              "INSERT INTO shot (id, episode_id, scene_no, shot_no, order_key, action_prompt, dialogue) "
              "VALUES (?,?,1,?,?,'雨夜里他推开门，看见桌上的信。','你终于来了。')");
  Writer task(*conn,
              "INSERT INTO gen_task (id, kind, target_type, target_id, request, status, created_at, updated_at) "
              "VALUES (?,'video','shot',?,?,'succeeded',?,?)");
  Writer take(*conn,
              "INSERT INTO take (id, shot_id, task_id, file_path, thumb_path, duration_s, created_at) "
              "VALUES (?,?,?,?,?,5.0,?)");
  Writer asset(*conn,
               "INSERT INTO asset (id, project_id, kind, name, head_version, created_at, updated_at) "
               "VALUES (?,?,'character',?,1,?,?)");
  Writer version(*conn,
                 "INSERT INTO asset_version (asset_id, version, desc_prompt, created_at) VALUES (?,1,'短发',1)");
  Writer link(*conn, "INSERT INTO shot_asset (shot_id, asset_id, asset_version) VALUES (?,?,1)");

  project(s.project);
  std::vector<std::string> shot_ids;
  int64_t clock = 0;
  for (int i = 0; i < shots; ++i) {
    if (i % per_episode == 0) {
      s.episodes.push_back(new_id());
      episode(s.episodes.back(), s.project, static_cast<int64_t>(s.episodes.size()));
    }
    shot_ids.push_back(new_id());
    char key[16];
    std::snprintf(key, sizeof key, "%06d", i + 1);
    shot(shot_ids.back(), s.episodes.back(), int64_t{i + 1}, std::string(key));
    std::string request = request_of(s.project, shot_ids.back());
    for (int t = 0; t < takes; ++t) {
      std::string task_id = new_id(), take_id = new_id();
      ++clock;
      task(task_id, shot_ids.back(), request, clock, clock);
      take(take_id, shot_ids.back(), task_id, s.project + "/takes/" + take_id + ".mp4", "thumbs/" + take_id + ".jpg",
           clock);
    }
  }
  for (int a = 0; a < assets; ++a) {
    std::string id = new_id();
    asset(id, s.project, "角色" + std::to_string(a), int64_t{a}, int64_t{a});
    version(id);
    for (int l = 0; l < links_per_asset && l < shots; ++l) link(shot_ids[(a * 7 + l) % shots], id);
  }
  must(tx.commit().ok(), "commit");
  return s;
}

using Rows = std::vector<std::vector<SqlValue>>;

// Every column of every row of `st`, read by position as the database gives it.
void read_all(Stmt& st, Rows& out) {
  while (*st.step()) {
    std::vector<SqlValue> row;
    for (int c = 0, n = st.column_count(); c < n; ++c) row.push_back(st.value(c));
    out.push_back(std::move(row));
  }
  sqlite3_reset(st.raw());
}

Stmt prepared(Conn& conn, const std::string& sql) { return std::move(conn.prepare(sql)).value(); }

struct Figure {
  int rows;
  double per_row;
};

void print_growth(const char* what, const std::vector<Figure>& figures, bool& met) {
  double ratio = figures.back().per_row / figures.front().per_row;
  std::printf("%s: cost per row %.1f us at %d rows, %.1f us at %d rows: ratio %.2f (goal <= 1.50) %s\n", what,
              figures.front().per_row * 1e6, figures.front().rows, figures.back().per_row * 1e6, figures.back().rows,
              ratio, ratio <= 1.5 ? "met" : "NOT MET");
  met = met && ratio <= 1.5;
}

// shot_list of one episode of `shots` shots, against its statements run by hand.
Figure shot_list_at(int shots) {
  bench::ScratchFolder folder;
  auto app = bench::BenchApp::start(folder.path() / "data", std::make_shared<MemoryTokenStore>());
  Season season = fill(*app.app->state.pool, shots, shots, 7, 0, 0);
  const std::string& episode = season.episodes.front();
  auto command = [&] { must(app.call("shot_list", {{"episodeId", episode}}).size() == static_cast<size_t>(shots), "shot_list"); };
  auto by_hand = [&] {
    auto conn = std::move(app.app->state.pool->acquire()).value();
    Stmt list = prepared(*conn, "SELECT * FROM shot WHERE episode_id = ? ORDER BY order_key");
    Stmt assets = prepared(*conn,
                           "SELECT sa.*, a.name AS name, a.kind AS kind FROM shot_asset sa JOIN asset a ON a.id = "
                           "sa.asset_id WHERE sa.shot_id = ? ORDER BY CASE a.kind WHEN 'character' THEN 0 WHEN "
                           "'scene' THEN 1 ELSE 2 END");
    Stmt takes = prepared(*conn, "SELECT COUNT(*) FROM take WHERE shot_id = ?");
    Stmt last = prepared(*conn,
                         "SELECT status FROM gen_task WHERE target_type='shot' AND target_id=? "
                         "ORDER BY created_at DESC LIMIT 1");
    auto snapshot = std::move(ReadTx::begin(*conn)).value();
    Rows shots_read, details;
    list.bind_all(episode);
    read_all(list, shots_read);
    for (const auto& row : shots_read) {
      for (Stmt* st : {&assets, &takes, &last}) {
        st->bind(1, row[0]);
        read_all(*st, details);
      }
    }
  };
  char what[64];
  std::snprintf(what, sizeof what, "shot_list of %d shots", shots);
  auto times = bench::measure(what, 5, "command", command, "its statements by hand", by_hand);
  return {shots, times.measured / shots};
}

// asset_list of `assets` assets each picked by 110 shots, against its statement run by hand.
Figure asset_list_at(int assets) {
  bench::ScratchFolder folder;
  auto app = bench::BenchApp::start(folder.path() / "data", std::make_shared<MemoryTokenStore>());
  Season season = fill(*app.app->state.pool, 3000, 100, 0, assets, 110);
  auto command = [&] {
    must(app.call("asset_list", {{"projectId", season.project}}).size() == static_cast<size_t>(assets), "asset_list");
  };
  auto by_hand = [&] {
    auto conn = std::move(app.app->state.pool->acquire()).value();
    Stmt st = prepared(*conn, std::string(kAssetWithHead) + " WHERE a.project_id = ? ORDER BY a.created_at");
    st.bind_all(season.project);
    Rows out;
    read_all(st, out);
  };
  char what[64];
  std::snprintf(what, sizeof what, "asset_list of %d assets", assets);
  auto times = bench::measure(what, 7, "command", command, "its statement by hand", by_hand);
  return {assets, times.measured / assets};
}

// The statements the export reads a project's rows with.
constexpr const char* kExportSelects[] = {
    "SELECT * FROM project WHERE id=?",
    "SELECT * FROM asset WHERE project_id=?",
    "SELECT v.* FROM asset_version v JOIN asset a ON a.id=v.asset_id WHERE a.project_id=?",
    "SELECT * FROM episode WHERE project_id=?",
    "SELECT s.* FROM shot s JOIN episode e ON e.id=s.episode_id WHERE e.project_id=?",
    "SELECT sa.* FROM shot_asset sa JOIN shot s ON s.id=sa.shot_id JOIN episode e ON e.id=s.episode_id "
    "WHERE e.project_id=?",
    "SELECT g.* FROM gen_task g WHERE CASE WHEN json_valid(g.request) THEN json_extract(g.request,'$.project_id') END "
    "= ?",
    "SELECT t.* FROM take t JOIN gen_task g ON g.id=t.task_id WHERE CASE WHEN json_valid(g.request) THEN "
    "json_extract(g.request,'$.project_id') END = ?",
};

struct PackageFigures {
  Figure exported, fresh, again;
};

// The export of `project` (`shots` shots) to `dest`, and its rows read alone,
// each against its statements run by hand in one read transaction.
Figure export_at(const bench::BenchApp& source, const std::string& project, const fs::path& dest, int shots,
                 bool& met) {
  constexpr int kRounds = 3;
  auto command = [&] { source.call("project_export_package", {{"projectId", project}, {"destFile", dest.string()}}); };
  auto rows = [&] { must(package_read_rows(*source.app->state.pool, project, 0).ok(), "package_read_rows"); };
  auto by_hand = [&] {
    auto conn = std::move(source.app->state.pool->acquire()).value();
    auto snapshot = std::move(ReadTx::begin(*conn)).value();
    Rows out;
    for (const char* sql : kExportSelects) {
      Stmt st = prepared(*conn, sql);
      st.bind_all(project);
      read_all(st, out);
    }
  };
  char what[128];
  std::snprintf(what, sizeof what, "export of %d shots (rows read, data.json written and packed)", shots);
  auto times = bench::measure(what, kRounds, "command", command, "its SELECTs by hand", by_hand);
  std::snprintf(what, sizeof what, "export rows of %d shots (read into the package's records)", shots);
  met = bench::compare(what, kRounds, "rows", rows, "its SELECTs by hand", by_hand, 1.5) && met;
  return {shots, times.measured / shots};
}

// The package of a project of `shots` shots exported, then imported into
// empty data folders and over itself, against its rows written by hand into an
// empty database in one transaction, one prepared statement per table.
PackageFigures package_at(int shots, bool& met) {
  constexpr int kRounds = 3;
  bench::ScratchFolder folder;
  auto source = bench::BenchApp::start(folder.path() / "source", std::make_shared<MemoryTokenStore>());
  Season season = fill(*source.app->state.pool, shots, 50, 4, 50, shots * 2 / 50);
  const fs::path package = folder.path() / "season.vspkg";
  Figure exported = export_at(source, season.project, package, shots, met);
  Json src = {{"srcFile", package.string()}};

  // Empty data folders made beforehand, one for each run of each side, so
  // starting one is not timed.
  std::vector<bench::BenchApp> fresh, by_hand_targets, rows_targets;
  for (int i = 0; i < 2 * (kRounds + 1); ++i) {
    auto token = std::make_shared<MemoryTokenStore>();
    fresh.push_back(bench::BenchApp::start(folder.path() / ("fresh" + std::to_string(i)), token));
    by_hand_targets.push_back(bench::BenchApp::start(folder.path() / ("hand" + std::to_string(i)), token));
    if (i <= kRounds)
      rows_targets.push_back(bench::BenchApp::start(folder.path() / ("rows" + std::to_string(i)), token));
  }
  const Package pkg = std::move(package_read_rows(*source.app->state.pool, season.project, 0)).value();
  auto again = bench::BenchApp::start(folder.path() / "again", std::make_shared<MemoryTokenStore>());
  again.call("project_import_package", src);

  // The rows of the source, read beforehand; written by hand in one transaction.
  struct Table {
    std::string name;
    std::vector<std::vector<SqlValue>> rows;
  };
  std::vector<Table> tables;
  {
    auto conn = std::move(source.app->state.pool->acquire()).value();
    for (const char* name : {"project", "asset", "asset_version", "episode", "shot", "shot_asset", "gen_task", "take"}) {
      Table t{name, {}};
      Stmt st = prepared(*conn, std::string("SELECT * FROM ") + name);
      while (*st.step()) {
        std::vector<SqlValue> row;
        for (int c = 0, n = st.column_count(); c < n; ++c) row.push_back(st.value(c));
        t.rows.push_back(std::move(row));
      }
      tables.push_back(std::move(t));
    }
  }

  size_t next_fresh = 0, next_hand = 0, next_rows = 0;
  auto fresh_import = [&] { fresh[next_fresh++].call("project_import_package", src); };
  auto re_import = [&] { again.call("project_import_package", src); };
  auto write_by_hand = [&] {
    auto conn = std::move(by_hand_targets[next_hand++].app->state.pool->acquire()).value();
    auto tx = std::move(WriteTx::begin(*conn)).value();
    for (const auto& t : tables) {
      std::string marks;
      for (size_t c = 0; c < t.rows.front().size(); ++c) marks += c ? ",?" : "?";
      Stmt st = prepared(*conn, "INSERT OR REPLACE INTO " + t.name + " VALUES (" + marks + ")");
      for (const auto& row : t.rows) {
        for (size_t c = 0; c < row.size(); ++c) st.bind(static_cast<int>(c + 1), row[c]);
        must(st.run().ok(), "insert by hand");
        sqlite3_reset(st.raw());
      }
    }
    must(tx.commit().ok(), "commit by hand");
  };

  auto write_rows = [&] { must(package_write_rows(*rows_targets[next_rows++].app->state.pool, pkg, 0, "bench").ok(), "rows"); };

  char what[128];
  std::snprintf(what, sizeof what, "fresh import of %d shots (data.json read and checked, rows written)", shots);
  bench::measure(what, kRounds, "command", fresh_import,
                 "its rows by hand (one transaction, one prepared INSERT per table)", write_by_hand);
  std::snprintf(what, sizeof what, "fresh import rows of %d shots (checked and written in one transaction)", shots);
  met = bench::compare(what, kRounds, "rows", write_rows, "its rows by hand", write_by_hand, 1.5) && met;
  std::snprintf(what, sizeof what, "re-import of %d shots", shots);
  auto times = bench::measure(what, kRounds, "over itself", re_import, "fresh", fresh_import);
  bool close = times.ratio <= 1.5;  // the ratio printed: the median of the rounds' ratios
  std::printf("  re-import within 1.5x of a fresh import: %s\n", close ? "met" : "NOT MET");
  met = met && close;
  return {exported, {shots, times.baseline / shots}, {shots, times.measured / shots}};
}

}  // namespace

// With names (shot_list, asset_list, package) only those parts run.
int main(int argc, char** argv) {
  auto wanted = [&](std::string_view part) {
    return argc < 2 || std::find(argv + 1, argv + argc, part) != argv + argc;
  };
  bool met = true;
  if (wanted("shot_list")) {
    std::vector<Figure> listed;
    for (int shots : {100, 1000, 3000}) listed.push_back(shot_list_at(shots));
    print_growth("shot_list", listed, met);
  }
  if (wanted("asset_list")) {
    std::vector<Figure> assets;
    for (int n : {20, 220}) assets.push_back(asset_list_at(n));
    print_growth("asset_list", assets, met);
  }
  if (wanted("package")) {
    std::vector<Figure> exported, fresh, again;
    for (int shots : {500, 1250, 5000}) {
      auto f = package_at(shots, met);
      exported.push_back(f.exported);
      fresh.push_back(f.fresh);
      again.push_back(f.again);
    }
    print_growth("export", exported, met);
    print_growth("fresh import", fresh, met);
    print_growth("re-import", again, met);
  }
  return met ? 0 : 1;
}
