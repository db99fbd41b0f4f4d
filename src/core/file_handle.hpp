#pragma once
// Open files owned by one object, and the one way files chosen from outside are
// opened for reading.
#include <filesystem>
#include <utility>

#include "core/error.hpp"

namespace vistora {

// Closes the descriptor it holds when it goes away.
class FileHandle {
 public:
  explicit FileHandle(int fd = -1) : fd_(fd) {}
  FileHandle(FileHandle&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  FileHandle& operator=(FileHandle&& o) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle();

  int fd() const { return fd_; }
  // Gives the descriptor up to the caller, who closes it.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// Opens `path` for reading when it is a regular file (links followed). A pipe,
// a device or a folder is refused with E_PARAM at once, without waiting for a
// writer or reading a byte; E_IO with the system's text alone when it cannot
// be opened.
Result<FileHandle> open_regular_file(const std::filesystem::path& path);

// Flushes the entries of `folder` to the disk, so a file just renamed into it
// is still there under its new name after a power cut. Best effort: a file
// system that cannot sync a folder leaves the rename as it is.
void sync_folder(const std::filesystem::path& folder);

}  // namespace vistora
