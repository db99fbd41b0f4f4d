#include "core/mounts.hpp"

#include <fstream>
#include <sstream>

namespace vistora {

namespace {

bool is_octal(char c) { return c >= '0' && c <= '7'; }

// A field of the table with its escapes ("\040" for a space) decoded.
std::string unescaped(std::string_view field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() && is_octal(field[i + 1]) && is_octal(field[i + 2]) &&
        is_octal(field[i + 3])) {
      out.push_back(static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0')));
      i += 3;
    } else {
      out.push_back(field[i]);
    }
  }
  return out;
}

// The part of `path` below `base`: empty when they are the same, nothing when
// `path` does not lie there (both absolute, without "." or "..").
std::optional<std::string_view> part_below(std::string_view base, std::string_view path) {
  while (base.size() > 1 && base.ends_with('/')) base.remove_suffix(1);
  if (!path.starts_with(base)) return std::nullopt;
  std::string_view rest = path.substr(base.size());
  if (base == "/" || rest.empty()) return rest;
  if (rest.front() != '/') return std::nullopt;
  return rest.substr(1);
}

}  // namespace

MountTable MountTable::read() {
  std::ifstream in("/proc/self/mountinfo");
  std::ostringstream text;
  text << in.rdbuf();
  return parse(text.str());
}

MountTable MountTable::parse(std::string_view text) {
  MountTable table;
  std::istringstream lines{std::string(text)};
  for (std::string line; std::getline(lines, line);) {
    // "<id> <parent> <major:minor> <root> <mount point> <options> …"
    std::istringstream fields(line);
    std::string id, parent, device, root, mount_point;
    if (!(fields >> id >> parent >> device >> root >> mount_point)) continue;
    table.mounts_.push_back({device, unescaped(root), unescaped(mount_point)});
  }
  return table;
}

std::optional<FileSystemPlace> MountTable::place_of(const fs::path& real) const {
  const Mount* holder = nullptr;
  std::string_view below;
  for (const auto& mount : mounts_) {
    auto part = part_below(mount.mount_point.native(), real.native());
    if (!part || (holder && mount.mount_point.native().size() < holder->mount_point.native().size())) continue;
    holder = &mount;
    below = *part;
  }
  if (!holder) return std::nullopt;
  return FileSystemPlace{holder->device, below.empty() ? holder->root : holder->root / below};
}

}  // namespace vistora
