#pragma once
// One process owns a data folder at a time: the owner holds an exclusive lock
// on the folder's lock file for as long as it lives, and only the owner opens
// the database, resumes and runs the generation queue. A second process finds
// the folder taken and ends without changing anything.
#include <filesystem>
#include <memory>

#include "core/result.hpp"

namespace vistora {

// What a process that does not own the folder is told.
inline constexpr const char* kDataFolderInUse = "the data folder is in use by another Vistora process";

class DataFolderLock {
 public:
  ~DataFolderLock();
  DataFolderLock(const DataFolderLock&) = delete;
  DataFolderLock& operator=(const DataFolderLock&) = delete;

  // Takes the lock file `vistora.lock` in the existing folder `data_dir`
  // without waiting. Fails with kDataFolderInUse when another holder has it
  // (another process, or another open of it in this one), or with the
  // operating system's text when the file cannot be opened. The lock goes with
  // the returned value, or with the process; child processes never inherit it.
  static Expected<std::unique_ptr<DataFolderLock>, std::string> take(const std::filesystem::path& data_dir);

 private:
  explicit DataFolderLock(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace vistora
