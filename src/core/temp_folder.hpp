#pragma once
// A private folder for the files of one piece of work, removed with everything
// in it when the owner lets go of it, on every path.
#include <filesystem>
#include <string_view>

#include "core/error.hpp"
#include "core/leftovers.hpp"

namespace vistora {

class TempFolder {
 public:
  // Creates a new folder "<prefix>XXXXXX" (six random characters, mode 0700)
  // in the system's temporary folder ($TMPDIR, else /tmp). Fails with E_IO and
  // the system's text; nothing is left behind then.
  static Result<TempFolder> create(std::string_view prefix);
  // The same, noted in `notes_dir` until the folder is removed, so that a later
  // start can remove it when this process is killed first.
  static Result<TempFolder> create(std::string_view prefix, const std::filesystem::path& notes_dir);

  TempFolder(TempFolder&& other) noexcept;
  TempFolder& operator=(TempFolder&& other) noexcept;
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  // Removes the folder and its content; a failure is ignored.
  ~TempFolder();

  const std::filesystem::path& path() const { return path_; }

 private:
  explicit TempFolder(std::filesystem::path path) : path_(std::move(path)) {}
  void remove();

  std::filesystem::path path_;  // empty once moved from
  LeftoverNote note_;           // let go after the folder is removed
};

}  // namespace vistora
