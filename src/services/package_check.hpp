#pragma once
// What an import accepts of a package from outside, before anything of it is
// written: rows that all belong to the package's project, media entries that
// stay inside that project's folder or the thumbnail folder, and no row that
// would take over another project's data.
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "db/sqlite.hpp"
#include "records/package.hpp"

namespace vistora {

// E_PARAM "bad vspkg data".
AppError err_bad_package_data();

// Checks the rows of `pkg` on their own: every id is UUID text; assets and
// episodes name the package's project, versions and picks name its assets,
// shots its episodes, takes its tasks (and its shots or none), a shot's selected
// take is one of its takes or none, every task's request is a JSON object whose
// `project_id` is the project's; no key appears twice in a list and no episode
// number twice; every stored media path (take files and thumbnails, reference
// images, an asset's `avatar` and `sample_path`) is empty, an http(s) address or
// a relative path that stays inside `media_dir`, and a take's own files lie in
// the project's folder (thumbnails also in "thumbs/"). Fails with err_bad_package_data.
Status package_check_rows(const Package& pkg, const std::filesystem::path& media_dir);

// The media path (relative to the media folder, "/" separated) at which the
// entry `entry_name` of a package of `project_id` is written, or nothing when
// the entry is not written: names outside "media/", directory entries, names
// with "..", a colon or an empty component, files still being written
// (is_partial_file_name, as the export leaves them out), and anything but
// "media/<project_id>/…" and the thumbnails "media/thumbs/<file name>" that
// `thumbnails` holds (the `thumb_path` of the package's takes). "\" separates
// components as "/" does.
std::optional<std::string> package_media_target(std::string_view entry_name, std::string_view project_id,
                                                const std::set<std::string>& thumbnails);

// Checks `pkg` against the rows already in the database on `conn`: E_CONFLICT
// when one of its ids names a row of another project (an asset, episode, shot,
// task or take, or a task's target), when one of its takes' thumbnails is also
// another project's, or when an episode of the project that the package does
// not carry has the number of one of the package's episodes.
// E_DB when the database fails. Reads only.
Status package_check_local(Conn& conn, const Package& pkg);

}  // namespace vistora
