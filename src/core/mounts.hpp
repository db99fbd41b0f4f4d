#pragma once
// Where a file lies within its file system, whichever mount it is reached
// through: a folder mounted a second time elsewhere (a bind mount) has another
// path there, but the same place.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vistora {

namespace fs = std::filesystem;

// A path within one file system: the device as the mount table names it
// ("major:minor") and the path from that file system's root.
struct FileSystemPlace {
  std::string device;
  fs::path path;
};

// The mounts this process sees, as /proc/self/mountinfo lists them.
class MountTable {
 public:
  // The table of this process; empty when it cannot be read.
  static MountTable read();
  // The table the text of a mountinfo file describes; a line it cannot read is left out.
  static MountTable parse(std::string_view text);

  // Where the real path `real` (absolute, without links, "." or "..") lies:
  // through the mount whose mount point is the longest leading part of it,
  // the last listed of equal ones (mounted over the others). Nothing when no
  // mount holds it.
  std::optional<FileSystemPlace> place_of(const fs::path& real) const;

 private:
  struct Mount {
    std::string device;
    fs::path root;  // the folder of the file system mounted there
    fs::path mount_point;
  };
  std::vector<Mount> mounts_;
};

}  // namespace vistora
