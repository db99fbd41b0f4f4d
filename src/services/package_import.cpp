#include "services/package_import.hpp"

#include <algorithm>
#include <mutex>
#include <set>
#include <vector>

#include "cloud/utf8.hpp"
#include "core/file_writes.hpp"
#include "core/paths.hpp"
#include "records/package.hpp"
#include "records/row_fields.hpp"
#include "services/media_store.hpp"
#include "services/package_archive.hpp"
#include "services/package_check.hpp"
#include "services/package_staging.hpp"

namespace vistora {

namespace {

// Extraction is most of the work; the rows take the last share.
constexpr double kExtractionShare = 0.95;

Result<std::string> read_data_json(const PackageReader& reader) {
  auto index = reader.find("data.json");
  if (!index) return app_err_param("not a vspkg file");
  auto entry = TRY(reader.entry(*index));
  if (!entry.openable) return app_err_param("not a vspkg file");
  if (entry.size > kMaxPackageDataBytes) return app_err_io("data.json is larger than 256 MiB");
  std::string text;
  text.reserve(entry.size);  // no more is read than declared, and that is at most kMaxPackageDataBytes
  TRY(reader.read(*index, entry.size, [&](std::string_view chunk) -> Status {
    text.append(chunk);
    return {};
  }));
  if (!is_valid_utf8(text)) return app_err_io("data.json is not valid UTF-8");
  return text;
}

// The package document of `reader`, decoded, in the one format this reads.
Result<Package> read_package(const PackageReader& reader) {
  std::string text = TRY(read_data_json(reader));
  auto decoded = Package::from_json(text);
  if (!decoded.ok()) return err_bad_package_data();
  Package pkg = std::move(decoded).value();
  if (pkg.format != 1) return app_err(code::PKG_VERSION, "unsupported format " + std::to_string(pkg.format));
  return pkg;
}

struct MediaEntry {
  uint64_t index = 0;
  std::string target;  // relative to the media folder
  uint64_t size = 0;   // as the archive declares it; no more is written
  bool may_replace = true;  // false for a thumbnail that no take here shows yet
};

// The entries to write, in archive order. E_IO for one that is too large for
// the package form, before anything is written.
Result<std::vector<MediaEntry>> media_entries(const PackageReader& reader, const Package& pkg) {
  std::set<std::string> thumbnails;
  for (const auto& take : pkg.takes)
    if (take.thumb_path) thumbnails.insert(*take.thumb_path);
  std::vector<MediaEntry> out;
  for (uint64_t i = 0; i < reader.entry_count(); ++i) {
    auto entry = TRY(reader.entry(i));
    auto target = package_media_target(entry.name, pkg.project.id, thumbnails);
    if (!target) continue;
    if (entry.size > kMaxPackageEntryBytes) return app_err_io("media entry too large: " + entry.name);
    out.push_back({i, std::move(*target), entry.size});
  }
  return out;
}

// Thumbnails share one folder. One that a take here shows is the project's own
// (package_check_local has made sure no other project's take shows it) and is
// replaced; any other file there stays as it is.
Status mark_foreign_thumbnails(Conn& conn, std::vector<MediaEntry>& entries) {
  auto shown = TRY(conn.prepare("SELECT 1 FROM take WHERE thumb_path=? LIMIT 1"));
  for (auto& e : entries) {
    if (!e.target.starts_with("thumbs/")) continue;
    sqlite3_reset(shown.raw());
    e.may_replace = TRY(shown.bind_all(e.target).step());
  }
  return {};
}

// Room for the entries' declared sizes and a margin for the file system and
// the database.
Status check_free_space(const std::filesystem::path& media_dir, const std::vector<MediaEntry>& entries) {
  uint64_t total = 0;
  for (const auto& e : entries) total += e.size;
  std::error_code ec;
  auto space = std::filesystem::space(media_dir, ec);
  if (ec) return app_err_io(media_dir.string() + ": " + ec.message());
  uint64_t needed = total + total / 100 + kImportSpaceMargin;
  if (space.available < needed)
    return app_err_io("No space left on device: the package needs " + std::to_string((needed >> 20) + 1) +
                      " MiB, " + std::to_string(space.available >> 20) + " MiB are free");
  return {};
}

// Streams each entry beside its place and hands it, whole, to `staging`. An
// entry whose place the media-path resolver refuses (a link out of the folder
// on the way) is left out.
Status extract_media(const PackageReader& reader, const std::filesystem::path& media_dir,
                     const std::vector<MediaEntry>& entries, PercentReporter& percent, PackageStaging& staging) {
  uint64_t total = 0, done = 0;
  for (const auto& e : entries) total += e.size;
  for (const auto& e : entries) {
    if (!resolve_media_path(media_dir, e.target).ok()) continue;
    auto writer = MediaWriter::open_named(media_dir, e.target);
    if (!writer.ok() && writer.error().code == code::PARAM) continue;
    if (!writer.ok()) return writer.error();
    TRY(reader.read(e.index, e.size, [&](std::string_view chunk) -> Status {
      TRY(writer->write(chunk));
      done += chunk.size();
      percent.update(total ? kExtractionShare * static_cast<double>(done) / static_cast<double>(total) : 0);
      return {};
    }));
    staging.add(TRY(writer->seal()), e.may_replace);
  }
  return {};
}

bool is_active(const std::string& status) { return status == "queued" || status == "submitted" || status == "polling"; }

// Writes `rows` as whole rows of `table`, replacing rows with the same keys,
// on one statement prepared for them all.
template <class Rows, class F>
Status replace_all(Conn& conn, std::string_view table, const Rows& rows, const F& fields) {
  auto st = TRY(conn.prepare(records::replace_row_sql(table, fields)));
  for (const auto& row : rows) {
    std::apply([&](const auto&... f) { st.bind_all(row.*f.member...); }, fields);
    TRY(st.run());
    sqlite3_reset(st.raw());
  }
  return {};
}

}  // namespace

Status package_write_rows(DbPool& pool, const Package& pkg, int64_t now_ms, std::string_view mark) {
  const std::string& project_id = pkg.project.id;
  auto pooled = TRY(pool.acquire());
  Conn& conn = *pooled;
  auto tx = TRY(WriteTx::begin(conn));
  TRY(package_check_local(conn, pkg));
  TRY(conn.run("INSERT INTO app_setting(key, value) VALUES(?, '')", mark));
  // The package's own episodes give up their numbers first, so episodes
  // renumbered since the last import can trade places.
  auto renumber = TRY(conn.prepare("UPDATE episode SET no = -1 - rowid WHERE id=? AND project_id=?"));
  for (const auto& e : pkg.episodes) {
    TRY(renumber.bind_all(e.id, project_id).run());
    sqlite3_reset(renumber.raw());
  }

  PkProject project = pkg.project;
  project.updated_at = now_ms;
  TRY(records::replace_row(conn, "project", project, records::kProjectRowFields));
  TRY(replace_all(conn, "asset", pkg.assets, records::kAssetRowFields));
  TRY(replace_all(conn, "asset_version", pkg.asset_versions, records::kAssetVersionRowFields));
  TRY(replace_all(conn, "episode", pkg.episodes, records::kEpisodeRowFields));
  TRY(replace_all(conn, "shot", pkg.shots, records::kShotRowFields));
  TRY(replace_all(conn, "shot_asset", pkg.shot_assets, records::kShotAssetRowFields));
  // Work still running where the package was made is not resumed here: a task
  // already known keeps its own row, a new one arrives canceled.
  std::vector<PkTask> tasks;
  tasks.reserve(pkg.gen_tasks.size());
  auto known = TRY(conn.prepare("SELECT 1 FROM gen_task WHERE id=?"));
  for (PkTask task : pkg.gen_tasks) {
    if (is_active(task.status)) {
      bool here = TRY(known.bind_all(task.id).step());
      sqlite3_reset(known.raw());
      if (here) continue;
      task.status = "canceled";
    }
    tasks.push_back(std::move(task));
  }
  TRY(replace_all(conn, "gen_task", tasks, records::kTaskRowFields));
  TRY(replace_all(conn, "take", pkg.takes, records::kTakeRowFields));
  return tx.commit();
}

Json PackageImportResult::to_json() const {
  return {{"media_files", media_files}, {"project_id", project_id}, {"title", title}};
}

Json PackageLookup::to_json() const { return {{"exists", exists}, {"project_id", project_id}, {"title", title}}; }

Result<PackageLookup> package_lookup(const AppState& state, const std::string& src) {
  auto reader = TRY(PackageReader::open(src));
  Package pkg = TRY(read_package(reader));
  auto conn = TRY(state.pool->acquire());
  auto found = TRY(conn->query("SELECT 1 FROM project WHERE id=?", pkg.project.id));
  bool exists = TRY(found.step());
  return PackageLookup{pkg.project.id, pkg.project.title, exists};
}

Result<PackageImportResult> package_import(const AppState& state, Clock& clock, const std::string& src,
                                           const std::function<void(int)>& progress) {
  auto reader = TRY(PackageReader::open(src));
  Package pkg = TRY(read_package(reader));
  TRY(package_check_rows(pkg, state.media_dir));
  auto entries = TRY(media_entries(reader, pkg));
  {
    // No connection is held while the files are extracted, which may take
    // minutes: the pool's few connections serve every other command.
    auto conn = TRY(state.pool->acquire());
    auto snapshot = TRY(ReadTx::begin(*conn));
    TRY(package_check_local(*conn, pkg));
    TRY(mark_foreign_thumbnails(*conn, entries));
  }
  TRY(check_free_space(state.media_dir, entries));

  PercentReporter percent(progress);
  percent.update(0);
  const FileWrites writes(state.media_dir.parent_path());  // the media folder lies in the data folder
  auto staging = TRY(PackageStaging::begin(state.pool, writes.notes_dir(), state.media_dir, pkg.project.id));
  TRY(extract_media(reader, state.media_dir, entries, percent, staging));
  TRY(staging.note_files());
  int64_t written = 0;
  {
    // Rows and files go in together: two imports of one project never put
    // their files in place in another order than their rows.
    static std::mutex committing;
    std::lock_guard lock(committing);
    TRY(package_write_rows(*state.pool, pkg, std::max<int64_t>(clock.now_ms(), 0), staging.mark()));
    written = TRY(staging.put_in_place());
  }
  percent.update(1);
  return PackageImportResult{written, pkg.project.id, pkg.project.title};
}

}  // namespace vistora
