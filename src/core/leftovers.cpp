#include "core/leftovers.hpp"

#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <utility>

#include "core/ids.hpp"

namespace vistora {

namespace fs = std::filesystem;

namespace {

constexpr size_t kArchiveSuffixLength = 7;  // "." and six characters of mkstemp

void remove_noted(const fs::path& target) {
  std::error_code ec;
  const auto status = fs::symlink_status(target, ec);
  if (fs::is_directory(status)) {
    fs::remove_all(target, ec);
    return;
  }
  if (fs::is_regular_file(status)) fs::remove(target, ec);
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
  fs::path note = notes_dir / (new_id() + ".note");
  std::ofstream out(note, std::ios::binary | std::ios::trunc);
  out << target.string();
  out.close();
  if (!out) {
    fs::remove(note, ec);
    return LeftoverNote();
  }
  return LeftoverNote(std::move(note));
}

LeftoverNote::LeftoverNote(LeftoverNote&& o) noexcept : note_(std::exchange(o.note_, {})) {}

LeftoverNote& LeftoverNote::operator=(LeftoverNote&& o) noexcept {
  if (this != &o) {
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
    if (note.extension() != ".note") continue;
    std::ifstream in(note, std::ios::binary);
    std::string target((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!target.empty() && fs::path(target).is_absolute()) remove_noted(target);
    std::error_code ignored;
    fs::remove(note, ignored);
  }
}

}  // namespace vistora
