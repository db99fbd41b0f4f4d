/*
 * Records on disk which temporary files and folders are being made, and clears them up at a later
 * start. `LeftoverNote::write` stores the target's path in a note of its own, and the returned
 * object owns that note and deletes it when destroyed. Notes found by `remove_noted_leftovers`
 * therefore stem from objects that did not get that far; their targets go to `remove_noted`.
 */
#include "core/leftovers.hpp"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "core/ids.hpp"

namespace vistora {

namespace fs = std::filesystem;

namespace {

constexpr size_t kArchiveSuffixLength = 7;  // "." and six characters of mkstemp
constexpr std::string_view kNoteExtension = ".note";
constexpr std::string_view kNewNoteSuffix = ".note.new";

void remove_noted(const fs::path& target) {
  std::error_code ec;
  // Looks at the link itself, so a link matches neither branch below and what it points to stays
  // untouched.
  const auto status = fs::symlink_status(target, ec);
  if (fs::is_directory(status)) {
    fs::remove_all(target, ec);
    return;
  }
  if (fs::is_regular_file(status)) fs::remove(target, ec);
  // Runs even when the target is missing, as a file beside it may exist alone. For "out.zip" the
  // prefix "out.zip." has 8 characters, so only names of 8 + 7 - 1 = 14 match; the dot is counted
  // in both lengths.
  const std::string prefix = target.filename().string() + ".";
  for (fs::directory_iterator it(target.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() == prefix.size() + kArchiveSuffixLength - 1 && name.starts_with(prefix) &&
        it->is_regular_file(ec) && !it->is_symlink(ec))
      fs::remove(it->path(), ec);
  }
}

}  // namespace

LeftoverNote LeftoverNote::write(const fs::path& notes_dir, const fs::path& target) {
  std::error_code ec;
  fs::create_directories(notes_dir, ec);
  fs::path note = notes_dir / (new_id() + std::string(kNoteExtension));
  // Written beside and renamed: a note cut short (a short write, then a kill)
  // would name a part of the path, such as a folder of the user's.
  const fs::path next = note.string() + std::string(kNewNoteSuffix);
  std::ofstream out(next, std::ios::binary | std::ios::trunc);
  out << target.string();
  out.close();
  // Tested after closing, so a failure to flush the last bytes counts too.
  if (!out || ::rename(next.c_str(), note.c_str()) != 0) {
    fs::remove(next, ec);
    return LeftoverNote();
  }
  return LeftoverNote(std::move(note));
}

// The source must end up empty, or its destructor would delete the note that now belongs to this
// object.
LeftoverNote::LeftoverNote(LeftoverNote&& o) noexcept : note_(std::exchange(o.note_, {})) {}

LeftoverNote& LeftoverNote::operator=(LeftoverNote&& o) noexcept {
  if (this != &o) {
    // Takes over the old note and deletes it at the end of this block.
    LeftoverNote gone(std::move(*this));
    note_ = std::exchange(o.note_, {});
  }
  return *this;
}

LeftoverNote::~LeftoverNote() {
  std::error_code ec;
  if (!note_.empty()) fs::remove(note_, ec);
}

void remove_noted_leftovers(const fs::path& notes_dir) {
  std::error_code ec;
  for (fs::directory_iterator it(notes_dir, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path note = it->path();
    std::error_code ignored;
    if (note.string().ends_with(kNewNoteSuffix)) fs::remove(note, ignored);  // never renamed: names nothing
    if (note.extension() != kNoteExtension) continue;
    std::ifstream in(note, std::ios::binary);
    std::string target((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A relative path would be resolved against the current working folder and could hit something
    // else.
    if (!target.empty() && fs::path(target).is_absolute()) remove_noted(target);
    fs::remove(note, ignored);
  }
}

}  // namespace vistora
