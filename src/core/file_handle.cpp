/*
 * Keeps each descriptor with one owner as handles move, opens regular files for blocking reads and
 * flushes folders.
 */
#include "core/file_handle.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace vistora {

FileHandle& FileHandle::operator=(FileHandle&& o) noexcept {
  // Without this test a self-move would close the descriptor and keep its number.
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(o.fd_, -1);
  }
  return *this;
}

FileHandle::~FileHandle() {
  if (fd_ >= 0) ::close(fd_);
}

Result<FileHandle> open_regular_file(const std::filesystem::path& path) {
  // Non-blocking, so that opening a pipe does not wait for its writer.
  FileHandle file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file.fd() < 0) return app_err_io(std::system_category().message(errno));
  struct stat st {};
  // Asks about the open descriptor, not the path, so a file swapped in under that name meanwhile
  // cannot change the answer.
  if (::fstat(file.fd(), &st) != 0) return app_err_io(std::system_category().message(errno));
  if (!S_ISREG(st.st_mode)) return app_err_param(path.string() + ": not a regular file");
  // Reads must block again; the other status flags stay as they are.
  int flags = ::fcntl(file.fd(), F_GETFL);
  if (flags < 0 || ::fcntl(file.fd(), F_SETFL, flags & ~O_NONBLOCK) != 0)
    return app_err_io(std::system_category().message(errno));
  return file;
}

void sync_folder(const std::filesystem::path& folder) {
  FileHandle dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.fd() >= 0) ::fsync(dir.fd());
}

}  // namespace vistora
