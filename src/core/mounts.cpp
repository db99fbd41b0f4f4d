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
// `path` does not lie there.
std::optional<fs::path> part_below(const fs::path& base, const fs::path& path) {
  const fs::path rel = path.lexically_relative(base);
  if (rel.empty() || *rel.begin() == "..") return std::nullopt;
  return rel == "." ? fs::path() : rel;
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
  fs::path below;
  for (const auto& mount : mounts_) {
    auto part = part_below(mount.mount_point, real);
    if (!part || (holder && mount.mount_point.native().size() < holder->mount_point.native().size())) continue;
    holder = &mount;
    below = std::move(*part);
  }
  if (!holder) return std::nullopt;
  fs::path path = holder->root;
  for (const auto& name : below) path /= name;
  return FileSystemPlace{holder->device, std::move(path)};
}

}  // namespace vistora
