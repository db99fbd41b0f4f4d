#pragma once
// Writing a whole project, every row and media file, into one package file.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/app_state.hpp"
#include "core/clock.hpp"
#include "core/error.hpp"
#include "records/package.hpp"

namespace vistora {

// One media file of a package: its entry name ("media/" and its path relative
// to the media folder) and where it is read from.
struct PackageMediaFile {
  std::string entry;
  std::filesystem::path source;
};

// The media files of a project in package order: the regular files of its
// folder (links followed, depth first, in listing order, ".part" files left
// out), then the thumbnails of `takes` that exist, each entry once. A missing
// project folder gives no files. E_IO when a folder cannot be listed or a
// thumbnail path is absolute or leaves the media folder; a link back to a
// folder being walked is not followed again.
Result<std::vector<PackageMediaFile>> package_media_files(const std::filesystem::path& media_dir,
                                                          const std::string& project_id,
                                                          const std::vector<PkTake>& takes);

// The rows of `project_id` as a package (format 1, exported at `now_ms`, 0
// before 1970). E_NOT_FOUND "project" without such a project; E_DB.
Result<Package> package_read_rows(DbPool& pool, const std::string& project_id, int64_t now_ms);

struct PackageExportResult {
  int64_t media_files = 0;
  std::string path;
  Json to_json() const;  // {"media_files","path"}
};

// Writes the project into the package file `dest`, `data.json` first, reporting
// progress in percent. E_PARAM for a destination FileWrites refuses (inside the
// data folder, relative, no regular file), before anything is read. The file is
// written beside `dest` and renamed into place only when complete, so a failure
// (E_IO) leaves an older file at `dest` as it was and nothing beside it;
// E_NOT_FOUND and E_DB as package_read_rows, before any file is made.
Result<PackageExportResult> package_export(const AppState& state, Clock& clock, const std::string& project_id,
                                           const std::string& dest, const std::function<void(int)>& progress);

}  // namespace vistora
