#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "core/error.hpp"

namespace vistora {

namespace fs = std::filesystem;

// Joins a stored media path (relative to the media folder, "/" separated) to
// `media_dir`. Refuses with E_PARAM anything that could leave the folder: an
// empty or absolute path, a ".." component, a backslash, a drive-letter or NUL
// form, or an existing symlink along the way that leads outside. The file itself
// need not exist.
Result<fs::path> resolve_media_path(const fs::path& media_dir, std::string_view rel);

// `resolve_media_path` for many paths under one media folder, as a package's
// rows need: the real path of the folder itself, and of each folder the paths
// lie in, is looked up once, and a folder asked about for many names is read
// once for the links in it rather than looked at name by name. Meant for one
// pass over the paths: a folder replaced by a link, or a link made in a folder
// already read, after its first look is not seen.
class MediaPathResolver {
 public:
  explicit MediaPathResolver(fs::path media_dir) : media_dir_(std::move(media_dir)) {}

  // As `resolve_media_path(media_dir, rel)`; E_IO when a real path cannot be read.
  Result<fs::path> resolve(std::string_view rel);
  // `resolve` without the joined path, for a caller that only needs the answer.
  Status check(std::string_view rel);

 private:
  struct Folder {
    bool inside = false;  // its real path lies in the media folder
    int names_asked = 0;
    bool unreadable = false;  // its names are looked at one by one
    // Once read: the names in it that are links, or whose kind the listing does not tell.
    std::optional<std::unordered_set<std::string>> links;
  };

  // Whether the real path of `path` lies in the media folder.
  Result<bool> leads_inside(const fs::path& path);
  // Whether the entry `name` of `folder` (at `folder_path`) may be a link.
  bool may_be_link(const std::string& folder_path, Folder& folder, std::string_view name);

  fs::path media_dir_;
  std::optional<fs::path> real_base_;
  std::unordered_map<std::string, Folder> folders_;
};

// A path given from outside (a file the user picked or dropped, a destination
// the user chose), to be opened as it is. E_PARAM when it holds a NUL character
// (the system would cut the path short there and open another file) or is not
// absolute (it would be looked up from whatever folder the process runs in).
Result<fs::path> local_path(std::string_view text);

// True when `name` is one plain folder name (no separator, not "." or "..",
// not empty): safe to use as one path component such as a project folder.
bool is_plain_name(std::string_view name);

// The per-user application-data folder: $XDG_DATA_HOME (when absolute) or
// ~/.local/share, joined with the application identifier. E_PATH when neither
// can be found.
Result<fs::path> app_data_dir();

// The folder of the running executable.
Result<fs::path> executable_dir();

}  // namespace vistora
