#pragma once
// The media files of one package import, written whole beside their places and
// put there only once the import's rows are in, so that a failed import leaves
// every earlier file as it was. A note of them, kept in the data folder's
// "staging" folder, lets the next start finish an import killed after its
// rows went in (their transaction writes a mark into `app_setting`) and undo
// one killed before.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "db/pool.hpp"
#include "services/media_store.hpp"

namespace vistora {

class PackageStaging {
 public:
  // Notes an import of the project `project_id` into `media_dir`, with the
  // project's folder there when there is none yet (the import makes it).
  // E_IO with the system's text when the note cannot be written.
  static Result<PackageStaging> begin(std::shared_ptr<DbPool> pool, const std::filesystem::path& notes_dir,
                                      const std::filesystem::path& media_dir, const std::string& project_id);

  PackageStaging(PackageStaging&& o) noexcept;
  PackageStaging& operator=(PackageStaging&&) = delete;
  // Unless everything was put in place: removes the files not put there and,
  // when no project owns it, as much of the project's folder the import made
  // as is empty; then the note.
  ~PackageStaging();

  // Takes a whole file to put in place later; with `replace` false it never
  // replaces a file there.
  void add(SealedMedia file, bool replace);
  // Notes every file added, before the rows' transaction begins. E_IO.
  Status note_files();
  // The `app_setting` key that the rows' transaction writes.
  const std::string& mark() const { return mark_; }
  // Once the rows are in: puts every file in place and answers how many went
  // (one that may replace nothing and finds a file there is left out), then
  // removes the mark and the note. E_IO when a file cannot be put in place:
  // the note then stays, and the next start puts the rest in place.
  Result<int64_t> put_in_place();

 private:
  struct File {
    SealedMedia media;
    bool replace = true;
  };
  friend void finish_noted_imports(std::shared_ptr<DbPool> pool, const std::filesystem::path& notes_dir,
                                   const std::filesystem::path& media_dir);
  PackageStaging(std::shared_ptr<DbPool> pool, std::filesystem::path note, std::filesystem::path media_dir,
                 std::string mark, std::string project_id, std::filesystem::path folder);
  // The import into `media_dir` a note of a killed process names; nothing when
  // the note is cut short or names anything but temporary files of this media
  // folder to put in place there.
  static std::optional<PackageStaging> from_note(std::shared_ptr<DbPool> pool, const std::filesystem::path& path,
                                                 const std::filesystem::path& media_dir);
  std::string note_text() const;
  // Puts the files in place when the rows went in, removes them otherwise
  // (with the project's folder the import made, as far as no project owns it
  // and it holds nothing else; `after_a_kill`, also what other killed writers
  // left there), and lets the note go. When the database cannot tell, keeps
  // the files and the note for the next start.
  void settle(bool after_a_kill);

  std::shared_ptr<DbPool> pool_;
  std::filesystem::path note_;    // empty once moved from or finished
  std::filesystem::path media_dir_;
  std::string mark_;
  std::string project_id_;
  std::filesystem::path folder_;  // the project's folder when the import makes it; else empty
  std::vector<File> files_;
};

// Finishes each import into `media_dir` noted in `notes_dir` whose rows went in
// (puts its files in place) and undoes every other (removes its files and,
// when no project owns it, the project's folder it made, keeping any file it
// did not write). Only while owning the data folder, before any command runs
// and before temporary files are removed.
void finish_noted_imports(std::shared_ptr<DbPool> pool, const std::filesystem::path& notes_dir,
                          const std::filesystem::path& media_dir);

}  // namespace vistora
