#pragma once
// Reading a package file back into the media folder and the database, keeping
// every id it holds.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "app/app_state.hpp"
#include "core/clock.hpp"
#include "core/error.hpp"
#include "records/package.hpp"

namespace vistora {

// The most `data.json` may hold; a larger one is refused before it is read.
inline constexpr uint64_t kMaxPackageDataBytes = 256ull << 20;

// Free space an import leaves on top of its media (and 1% of their size), for
// the file system and the database.
inline constexpr uint64_t kImportSpaceMargin = 32ull << 20;

struct PackageImportResult {
  int64_t media_files = 0;
  std::string project_id;
  std::string title;
  Json to_json() const;  // {"media_files","project_id","title"}
};

// What a package file holds before it is imported: its project, and whether a
// project with that id is here already (an import would replace it).
struct PackageLookup {
  std::string project_id;
  std::string title;
  bool exists = false;
  Json to_json() const;  // {"exists","project_id","title"}
};

// Reads the project of the package file `src` without writing anything. Fails
// as `package_import` does before it writes: E_IO, E_PARAM "not a vspkg file",
// E_PARAM "bad vspkg data", E_PKG_VERSION; E_DB when the project table cannot
// be read.
Result<PackageLookup> package_lookup(const AppState& state, const std::string& src);

// Writes the rows of `pkg` in one transaction, checking first, inside it, who
// owns them (package_check_local: other work may have written since any
// earlier check): the project's `updated_at` becomes `now_ms` and tasks still
// queued, submitted or polling arrive canceled unless known here. The same
// transaction writes the `app_setting` key `mark` (see PackageStaging).
// E_CONFLICT, E_DB; nothing is written then.
Status package_write_rows(DbPool& pool, const Package& pkg, int64_t now_ms, std::string_view mark);

// Imports the package file `src`, reporting progress in percent.
//
// Refuses, before anything is written: E_IO when the file cannot be opened or
// is no ZIP archive, or `data.json` is damaged, not UTF-8 or over
// kMaxPackageDataBytes; E_PARAM "not a vspkg file" without an openable `data.json`; E_PARAM
// "bad vspkg data" when it does not decode or its rows fail package_check_rows;
// E_PKG_VERSION "unsupported format N"; E_CONFLICT when it would take over rows
// of another project or an episode number in use (package_check_local).
//
// Refuses, also before writing, a package whose media (as their entries declare
// their sizes) would not fit in the media folder's free space with
// kImportSpaceMargin: E_IO "No space left on device: …".
//
// Then streams every media entry that package_media_target accepts beside its
// place (a ".part" file of its own each, never more bytes than the entry
// declares), writes every row in one transaction, replacing rows with the same
// keys, and only then puts the files in place (PackageStaging): the project's
// `updated_at` becomes the import time and tasks still queued, submitted or
// polling arrive canceled, so nothing is sent to the cloud on the importer's
// account unasked. A thumbnail replaces only a file that a take here shows (one
// of the project's own); over any other file it is left out. Any failure (E_IO,
// a full disk included, E_CONFLICT, E_DB) leaves the rows and every earlier
// file as they were and removes what the import wrote; so does the next start
// after a kill before the rows went in, and one after them puts the files in
// place.
Result<PackageImportResult> package_import(const AppState& state, Clock& clock, const std::string& src,
                                           const std::function<void(int)>& progress);

}  // namespace vistora
