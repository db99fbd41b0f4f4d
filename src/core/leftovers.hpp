#pragma once
// Notes, kept in a folder of the data folder, of the temporary files and
// folders the app is making elsewhere (beside a chosen destination, in the
// system's temporary folder), so that a later start can remove what a killed
// process left, and nothing it did not make.
#include <filesystem>

namespace vistora {

class LeftoverNote {
 public:
  LeftoverNote() = default;
  // Notes `target` (an absolute path) in `notes_dir`. Best effort: when the
  // note cannot be written the target is simply not noted.
  static LeftoverNote write(const std::filesystem::path& notes_dir, const std::filesystem::path& target);

  LeftoverNote(LeftoverNote&& o) noexcept;
  LeftoverNote& operator=(LeftoverNote&& o) noexcept;
  LeftoverNote(const LeftoverNote&) = delete;
  LeftoverNote& operator=(const LeftoverNote&) = delete;
  // Removes the note (not its target): the target is gone or finished.
  ~LeftoverNote();

 private:
  explicit LeftoverNote(std::filesystem::path note) : note_(std::move(note)) {}
  std::filesystem::path note_;  // empty when nothing is noted
};

// Removes the target of every note in `notes_dir`, then the note: a regular
// file with the files the archive library made beside it (its name, a dot and
// six characters), or a folder with its content; a link is never followed.
// Only for the process that owns the data folder, before it writes anything.
void remove_noted_leftovers(const std::filesystem::path& notes_dir);

}  // namespace vistora
