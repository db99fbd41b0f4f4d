/*
 * Guards a data folder with an exclusive flock on a file inside it. Taking the lock opens the
 * file, tries without waiting and hands the descriptor to the returned object, whose destructor
 * closes it. The file itself stays on disk, so its presence does not mean the folder is in use.
 */
#include "app/data_folder_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vistora {

DataFolderLock::~DataFolderLock() { close(fd_); }  // closing the last descriptor releases the lock

Expected<std::unique_ptr<DataFolderLock>, std::string> DataFolderLock::take(const std::filesystem::path& data_dir) {
  auto path = data_dir / "vistora.lock";
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return unexpected(path.string() + ": " + std::strerror(errno));
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    // close may overwrite errno, so the reason is saved first.
    int err = errno;
    close(fd);
    if (err == EWOULDBLOCK) return unexpected(std::string(kDataFolderInUse));
    return unexpected(path.string() + ": " + std::strerror(err));
  }
  // The constructor is private, so std::make_unique cannot reach it.
  return std::unique_ptr<DataFolderLock>(new DataFolderLock(fd));
}

}  // namespace vistora
