/*
 * Turns path text into file system paths, refusing forms that could lead elsewhere, and finds the
 * application's own folders. For media paths, `MediaPathResolver::check` first judges the text
 * alone, then compares real paths with that of the media folder; `resolve` joins only what `check`
 * accepted. The resolver remembers what it learns about the base and each folder between calls,
 * without a lock, so one object must not be used by several threads at once.
 */
#include "core/paths.hpp"

#include <dirent.h>

#include <cerrno>
#include <cstdlib>

namespace vistora {

namespace {

bool has_drive_prefix(std::string_view s) {
  return s.size() >= 2 && s[1] == ':' &&
         ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z'));
}

// Compares whole components, so "/data/media2" is not within "/data/media" although the text
// begins alike. Both paths must already be real paths, since ".." is not interpreted here.
bool is_within(const fs::path& base, const fs::path& p) {
  auto b = base.begin();
  auto q = p.begin();
  for (; b != base.end(); ++b, ++q) {
    if (b->empty() && std::next(b) == base.end()) break;  // trailing separator
    if (q == p.end() || *b != *q) return false;
  }
  return true;
}

// Resolves the part of the path that exists and normalises the rest, so a file not yet there still
// gets an answer.
Result<fs::path> real_path(const fs::path& path) {
  std::error_code ec;
  fs::path real = fs::weakly_canonical(path, ec);
  if (ec) return app_err_io(ec.message());
  return real;
}

// A folder asked about for more names than this is read once instead.
constexpr int kNamesBeforeReading = 16;

// The names in `folder` that are links or of a kind the listing leaves open;
// empty when there is no such folder, nothing when it cannot be read.
std::optional<std::unordered_set<std::string>> links_in(const fs::path& folder) {
  std::unordered_set<std::string> links;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) {
    if (errno == ENOENT || errno == ENOTDIR) return links;
    return std::nullopt;
  }
  // An entry of unknown kind costs only a fuller look: names in this set are resolved, not
  // refused.
  while (const dirent* entry = ::readdir(dir))
    if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) links.insert(entry->d_name);
  ::closedir(dir);
  return links;
}

}  // namespace

Result<fs::path> local_path(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return app_err_param("the path contains a NUL character");
  fs::path path(text);
  if (!path.is_absolute()) return app_err_param("the path must be absolute: " + std::string(text));
  return path;
}

bool is_plain_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name)
    if (c == '/' || c == '\\' || c == '\0' || c == ':') return false;
  return true;
}

Result<fs::path> resolve_media_path(const fs::path& media_dir, std::string_view rel) {
  return MediaPathResolver(media_dir).resolve(rel);
}

Result<bool> MediaPathResolver::leads_inside(const fs::path& path) {
  // Kept only on success; after a failure the next call tries again.
  if (!real_base_) real_base_ = TRY(real_path(media_dir_));
  return is_within(*real_base_, TRY(real_path(path)));
}

Result<fs::path> MediaPathResolver::resolve(std::string_view rel) {
  TRY(check(rel));
  return media_dir_ / fs::path(rel);
}

Status MediaPathResolver::check(std::string_view rel) {
  auto refuse = [&] { return app_err_param("media path outside the media folder: " + std::string(rel)); };
  if (rel.empty() || rel.front() == '/' || has_drive_prefix(rel)) return refuse();
  if (rel.find('\\') != std::string_view::npos || rel.find('\0') != std::string_view::npos)
    return refuse();
  size_t last_slash = std::string_view::npos;
  // Leaves `last_slash` at the final slash: for "a/b/c.jpg" it is 3, giving the folder "a/b" and
  // the name "c.jpg". Only a component that is exactly ".." is refused, so "..a" passes.
  for (size_t start = 0;;) {
    size_t slash = rel.find('/', start);
    if (rel.substr(start, slash == std::string_view::npos ? slash : slash - start) == "..") return refuse();
    if (slash == std::string_view::npos) break;
    last_slash = slash;
    start = slash + 1;
  }

  // In a folder already looked at, only the last component can still lead
  // elsewhere: a link there is followed through its whole path.
  const std::string_view name = last_slash == std::string_view::npos ? rel : rel.substr(last_slash + 1);
  bool inside;
  // Text such as "a/" or "a/." has no last name to look up in a folder, so the path is resolved
  // whole.
  if (name.empty() || name == ".") {
    inside = TRY(leads_inside(media_dir_ / fs::path(rel)));
  } else {
    std::string folder_path = media_dir_.native();
    if (last_slash != std::string_view::npos) folder_path.append("/").append(rel.substr(0, last_slash));
    auto known = folders_.find(folder_path);
    // A failed look-up returns before anything is stored, so an error is never remembered as an
    // answer.
    if (known == folders_.end())
      known = folders_.emplace(folder_path, Folder{.inside = TRY(leads_inside(folder_path))}).first;
    // An entry that is not a link lies wherever its folder lies, which saves resolving its real
    // path.
    inside = may_be_link(known->first, known->second, name) ? TRY(leads_inside(media_dir_ / fs::path(rel)))
                                                             : known->second.inside;
  }
  if (!inside) return refuse();
  return {};
}

bool MediaPathResolver::may_be_link(const std::string& folder_path, Folder& folder, std::string_view name) {
  // The first 16 names are looked at singly; the 17th triggers the reading. `unreadable` keeps a
  // folder that failed to open from being tried again for each further name.
  if (!folder.links && !folder.unreadable && ++folder.names_asked > kNamesBeforeReading) {
    folder.links = links_in(folder_path);
    folder.unreadable = !folder.links;
  }
  if (folder.links) return folder.links->count(std::string(name)) > 0;
  std::error_code ec;
  // A name that does not exist is not a link, so the folder's own answer stands for it.
  return fs::is_symlink(fs::symlink_status(fs::path(folder_path) / name, ec));
}

Result<fs::path> app_data_dir() {
  fs::path base;
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && *xdg && fs::path(xdg).is_absolute()) {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || !*home) return app_err(code::PATH, "cannot resolve the application-data folder: HOME is not set");
    base = fs::path(home) / ".local" / "share";
  }
  // Only names the folder; nothing is created here.
  return base / VISTORA_APP_ID;
}

Result<fs::path> executable_dir() {
  std::error_code ec;
  // Linux adds " (deleted)" to this link once the running file is removed; taking the parent drops
  // that along with the file name.
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return app_err(code::PATH, ec.message());
  return exe.parent_path();
}

}  // namespace vistora
