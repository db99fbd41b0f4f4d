#pragma once
// Files the app writes where the user chose. Every such command checks its
// destination here, writes beside it under a temporary name and renames the
// file into place only when it is whole, so a destination holds the earlier
// file or the new one, never a part. One destination has one writer at a time,
// and what a killed process left is removed at the next start.
#include <filesystem>
#include <optional>
#include <string_view>

#include "core/error.hpp"
#include "core/leftovers.hpp"
#include "core/mounts.hpp"
#include "core/temp_folder.hpp"

namespace vistora {

namespace fs = std::filesystem;

class StagedFile;

// One object serves one command, on one thread.
class FileWrites {
 public:
  // For the process that owns `data_dir`; notes of work in progress and the
  // locks of destinations being written are kept in its folder "staging".
  explicit FileWrites(fs::path data_dir);

  // A file path given by the caller: E_PARAM when it holds a NUL character, is
  // not absolute, or ends in no file name; then as `check`. E_IO when its
  // folder does not exist. Answers it with its folder as a real path.
  Result<fs::path> destination(std::string_view text) const;

  // A folder given by the caller to write files into: E_PARAM when it holds a
  // NUL character or is not absolute, "export dir does not exist" when it is
  // no folder, and when it lies inside the data folder. Answers its real path.
  Result<fs::path> folder(std::string_view text) const;

  // E_PARAM when writing `dest` (an absolute path whose folder exists) could
  // change the data folder: its folder is inside it (real paths compared, so
  // links, "//" and ".." change nothing, and places in the file system, so the
  // data folder or a folder in it mounted elsewhere is still that), or it is a link
  // that leads there; when something other than a regular file or a link is
  // there (a pipe, a folder, a device); or when the file there is read-only.
  Status check(const fs::path& dest) const;

  // Starts writing `dest` (see `check`): creates a new temporary file beside it
  // without following links. E_CONFLICT while another write goes to `dest`;
  // E_IO with the system's text when the file cannot be made.
  Result<StagedFile> stage(const fs::path& dest) const;

  // The folder "staging" of the data folder, where notes of work in progress are kept.
  const fs::path& notes_dir() const { return notes_dir_; }

  // A private temporary folder (see TempFolder) that a later start removes
  // when this process is killed before it does.
  Result<TempFolder> temp_folder(std::string_view prefix) const;

  // Notes `target`, a file or folder this process is about to make outside the
  // data folder, until the note goes: a later start removes it when this
  // process is killed first (see LeftoverNote).
  LeftoverNote note(const fs::path& target) const;

  // Removes what killed processes left: every noted temporary file and folder,
  // the destinations' locks, and the temporary files under `media_dir` (see
  // remove_temporary_files). Only while owning the data folder, before any
  // command runs.
  void remove_leftovers(const fs::path& media_dir) const;

 private:
  // Whether the real path `folder` is the data folder or lies inside it.
  Result<bool> inside_data_folder(const fs::path& folder) const;

  fs::path data_dir_;
  fs::path notes_dir_;
  // Read at the first check: a folder export of many files looks the mounts
  // up once, not once a file, and checks them all against the same table.
  mutable std::optional<MountTable> mounts_;
};

// A new name for a file written beside its final place: ".vistora-<id>.part"
// followed by `ext`. No stored file has a name of this form.
std::string temporary_name(std::string_view ext = {});

// True for a name `temporary_name` gives without an extension, or
// "<final name>.<id>.part" as earlier versions named a media file being
// written; false for any other, also one that merely ends in ".part" (a stored
// copy of a user's "song.part").
bool is_temporary_media_name(std::string_view name);

// Removes, under `folder`, every regular file with an `is_temporary_media_name`:
// what a killed writer left there. Links are neither followed nor removed.
// Only while owning the data folder, before any command runs.
void remove_temporary_files(const fs::path& folder);

// One file being written beside its destination (see FileWrites::stage).
class StagedFile {
 public:
  StagedFile(StagedFile&& o) noexcept;
  StagedFile& operator=(StagedFile&&) = delete;
  // Removes the temporary file unless `commit` succeeded.
  ~StagedFile();

  // The temporary file, for a program that writes it by name.
  const fs::path& path() const { return temp_; }
  const fs::path& destination() const { return dest_; }

  // Appends `bytes`. E_IO with the destination's path and the system's text
  // ("…/film.mp4: No space left on device").
  Status write(std::string_view bytes);
  // Appends the whole regular file `src` (see open_regular_file).
  Status copy_from(const fs::path& src);

  // Gives the file the permission bits of the file it replaces (and its owner
  // and group as far as this user may change them), flushes it to
  // the disk and renames it over the destination. E_PARAM when the destination
  // became read-only meanwhile, E_IO on failure, with the temporary file
  // removed. Spent either way. Every failure names the destination, never the
  // temporary file.
  Status commit();

 private:
  friend class FileWrites;
  StagedFile(int lock_fd, int fd, fs::path temp, fs::path dest, LeftoverNote note);
  void discard();

  int lock_fd_ = -1;  // held while the destination is written; -1 when no lock could be made
  int fd_ = -1;
  fs::path temp_;
  fs::path dest_;
  LeftoverNote note_;
};

}  // namespace vistora
