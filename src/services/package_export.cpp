/*
 * Exports one project as a package file. `package_export` reads the rows under one transaction,
 * gathers the media files, and writes everything to a staged file that is committed to the
 * destination only once the archive has closed. The rows must come first, because the takes among
 * them name the thumbnails to collect. Any error on the way returns before the commit.
 */
#include "services/package_export.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <system_error>
#include <utility>

#include "core/file_writes.hpp"
#include "core/paths.hpp"
#include "db/rows.hpp"
#include "services/media_store.hpp"
#include "services/package_archive.hpp"

namespace vistora {

namespace fs = std::filesystem;

namespace {

// A task belongs to the project named by its request snapshot.
constexpr std::string_view kTaskOfProject =
    "CASE WHEN json_valid(g.request) THEN json_extract(g.request,'$.project_id') END = ?";

using FolderId = std::pair<dev_t, ino_t>;

// Collects the regular files under `dir` depth first. `walking` holds the
// folders on the way down, so a link back to one of them ends there.
Status walk_folder(const fs::path& dir, std::vector<FolderId>& walking, std::vector<fs::path>& out) {
  // `stat` follows links, so a link to a folder shows the identity of the folder it leads to, and
  // device plus inode exposes a loop whatever path led there.
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return app_err_io(dir.string() + ": " + std::system_category().message(errno));
  FolderId id{st.st_dev, st.st_ino};
  // Only folders on the current way down count. A link in "a/b" back to "a" ends here, but a
  // folder reached through two sibling links is walked twice and listed under both paths.
  if (std::find(walking.begin(), walking.end(), id) != walking.end()) return {};
  walking.push_back(id);

  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return app_err_io(dir.string() + ": " + ec.message());
  while (it != fs::directory_iterator()) {
    // Kept apart from `ec`: an entry whose status cannot be read is left out, whereas an error in
    // listing the folder ends the export.
    std::error_code unreadable;
    fs::file_status status = it->status(unreadable);
    if (!unreadable) {
      if (fs::is_directory(status))
        TRY(walk_folder(it->path(), walking, out));
      else if (fs::is_regular_file(status) && !is_partial_file_name(it->path().filename().string()))
        out.push_back(it->path());
    }
    it.increment(ec);
    // Has to be tested inside the loop: a failed increment turns the iterator into the end
    // iterator, and a half-read folder would pass for a complete one.
    if (ec) return app_err_io(dir.string() + ": " + ec.message());
  }
  // Leaves the list as the caller had it, so the next sibling is compared with its own ancestors
  // only. Error returns skip this, but they end the whole walk.
  walking.pop_back();
  return {};
}

bool is_address(std::string_view path) { return path.starts_with("http://") || path.starts_with("https://"); }

}  // namespace

Result<std::vector<PackageMediaFile>> package_media_files(const fs::path& media_dir, const std::string& project_id,
                                                          const std::vector<PkTake>& takes) {
  std::vector<PackageMediaFile> files;
  std::set<std::string> entries;
  // The first source for an entry name wins. A thumbnail inside the project folder is found by the
  // walk and again through its take, and must not become two entries.
  auto add = [&](std::string rel, fs::path source) {
    std::string entry = "media/" + rel;
    if (entries.insert(entry).second) files.push_back({std::move(entry), std::move(source)});
  };

  // The id is about to be used as a folder name, so it is tested before it is joined to the media
  // folder.
  if (!is_plain_name(project_id)) return app_err_io("project folder outside the media folder: " + project_id);
  const fs::path root = media_dir / project_id;
  std::error_code ec;
  // A project without a folder has no media of its own, which is no error; its takes' thumbnails
  // are still looked for.
  if (fs::is_directory(root, ec)) {
    std::vector<FolderId> walking;
    std::vector<fs::path> found;
    TRY(walk_folder(root, walking, found));
    for (auto& path : found) {
      // Worked out before `path` is moved from. With the media folder "/d/media",
      // "/d/media/P/a.png" becomes "P/a.png" and then the entry "media/P/a.png".
      std::string rel = path.lexically_relative(media_dir).generic_string();
      add(std::move(rel), std::move(path));
    }
  }

  MediaPathResolver paths(media_dir);
  for (const auto& take : takes) {
    if (!take.thumb_path || is_address(*take.thumb_path)) continue;
    auto path = paths.resolve(*take.thumb_path);
    if (!path.ok()) return app_err_io("thumbnail outside the media folder: " + *take.thumb_path);
    // A thumbnail that no longer exists is left out quietly. Normalizing turns "thumbs/./a.jpg"
    // into "thumbs/a.jpg", so two spellings of one path share an entry.
    if (fs::is_regular_file(*path, ec)) add(fs::path(*take.thumb_path).lexically_normal().generic_string(), *path);
  }
  return files;
}

Result<Package> package_read_rows(DbPool& pool, const std::string& project_id, int64_t now_ms) {
  auto conn = TRY(pool.acquire());
  // One snapshot for every list, so no take arrives without its task; nothing is written.
  auto snapshot = TRY(WriteTx::begin(*conn));
  auto project = TRY(query_opt<PkProject>(*conn, "SELECT * FROM project WHERE id=?", project_id));
  if (!project) return app_err_not_found("project");

  Package pkg;
  // A clock set before 1970 would give a negative time; it is stored as 0.
  pkg.exported_at = std::max<int64_t>(now_ms, 0);
  pkg.project = std::move(*project);
  pkg.assets = TRY(query_all<PkAsset>(*conn, "SELECT * FROM asset WHERE project_id=?", project_id));
  pkg.asset_versions = TRY(query_all<PkAssetVersion>(
      *conn, "SELECT v.* FROM asset_version v JOIN asset a ON a.id=v.asset_id WHERE a.project_id=?", project_id));
  pkg.episodes = TRY(query_all<PkEpisode>(*conn, "SELECT * FROM episode WHERE project_id=?", project_id));
  pkg.shots = TRY(query_all<PkShot>(
      *conn, "SELECT s.* FROM shot s JOIN episode e ON e.id=s.episode_id WHERE e.project_id=?", project_id));
  pkg.shot_assets = TRY(query_all<PkShotAsset>(*conn,
                                               "SELECT sa.* FROM shot_asset sa JOIN shot s ON s.id=sa.shot_id "
                                               "JOIN episode e ON e.id=s.episode_id WHERE e.project_id=?",
                                               project_id));
  // Tasks and takes are chosen by the same condition on the task's request, so every take listed
  // has its task in the list.
  pkg.gen_tasks =
      TRY(query_all<PkTask>(*conn, "SELECT g.* FROM gen_task g WHERE " + std::string(kTaskOfProject), project_id));
  pkg.takes = TRY(query_all<PkTake>(
      *conn, "SELECT t.* FROM take t JOIN gen_task g ON g.id=t.task_id WHERE " + std::string(kTaskOfProject),
      project_id));
  return pkg;
}

Json PackageExportResult::to_json() const { return {{"media_files", media_files}, {"path", path}}; }

Result<PackageExportResult> package_export(const AppState& state, Clock& clock, const std::string& project_id,
                                           const std::string& dest, const std::function<void(int)>& progress) {
  const FileWrites writes(state.media_dir.parent_path());  // the media folder lies in the data folder
  const fs::path target = TRY(writes.destination(dest));
  Package pkg = TRY(package_read_rows(*state.pool, project_id, clock.now_ms()));
  auto files = TRY(package_media_files(state.media_dir, project_id, pkg.takes));

  PercentReporter percent(progress);
  // Reports 0 before the slow work; the reporter then drops any further 0 that comes from `close`.
  percent.update(0);
  auto staged = TRY(writes.stage(target));
  auto writer = TRY(PackageWriter::create(staged.path()));
  TRY(writer.add_bytes("data.json", pkg.to_json()));
  // Only registers the files. Their contents are read during `close`, so they must stay in place
  // until then.
  for (const auto& file : files) TRY(writer.add_file(file.entry, file.source));
  auto closed = writer.close([&](double share) { percent.update(share); });
  // The archive library's text names no file; the file it could not write is the user's.
  if (!closed.ok()) return app_err_io(target.string() + ": " + closed.error().detail);
  // Comes after a successful `close`, when the staged archive is complete.
  TRY(staged.commit());
  // Has no effect if `close` has already reported 100.
  percent.update(1);
  // The count covers media entries only, without "data.json", and the path is the one the caller
  // gave, not the resolved target.
  return PackageExportResult{static_cast<int64_t>(files.size()), dest};
}

}  // namespace vistora
