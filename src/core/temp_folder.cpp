/*
 * Ties the life of a uniquely named folder to a `TempFolder` object. Destruction and move
 * assignment both go through `remove`, which deletes the tree before letting go of the note, so a
 * process killed in between still leaves the note behind.
 */
#include "core/temp_folder.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace vistora {

Result<TempFolder> TempFolder::create(std::string_view prefix) {
  std::error_code ec;
  auto base = std::filesystem::temp_directory_path(ec);
  if (ec) return app_err_io("no temporary folder: " + ec.message());
  std::string pattern = (base / (std::string(prefix) + "XXXXXX")).string();
  // `mkdtemp` writes the final name over the X's, so it needs a writable buffer ending in NUL.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data()))
    return app_err_io("cannot create a temporary folder in " + base.string() + ": " + std::strerror(errno));
  return TempFolder(std::filesystem::path(buf.data()));
}

Result<TempFolder> TempFolder::create(std::string_view prefix, const std::filesystem::path& notes_dir) {
  TempFolder folder = TRY(create(prefix));
  // Noted only now because the name is not known before the folder exists.
  folder.note_ = LeftoverNote::write(notes_dir, folder.path_);
  return folder;
}

TempFolder::TempFolder(TempFolder&& other) noexcept
    : path_(std::move(other.path_)), note_(std::move(other.note_)) {
  // A moved-from path may keep its text; cleared, it stops the source's destructor from deleting
  // this folder.
  other.path_.clear();
}

TempFolder& TempFolder::operator=(TempFolder&& other) noexcept {
  if (this != &other) {
    remove();
    path_ = std::move(other.path_);
    note_ = std::move(other.note_);
    other.path_.clear();
  }
  return *this;
}

TempFolder::~TempFolder() { remove(); }

void TempFolder::remove() {
  if (path_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
  path_.clear();
  note_ = LeftoverNote();
}

}  // namespace vistora
