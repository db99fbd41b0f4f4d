#include "services/package_staging.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>
#include <utility>

#include "core/file_handle.hpp"
#include "core/file_writes.hpp"
#include "core/ids.hpp"

namespace vistora {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNoteExtension = ".import";
constexpr std::string_view kNewNoteSuffix = ".new";
constexpr std::string_view kMarkPrefix = "package_import:";

AppError os_error(const fs::path& path, int err) {
  return app_err_io(path.string() + ": " + std::system_category().message(err));
}

// Writes `text` whole into a new file `path` and flushes it to the disk.
Status write_new_file(const fs::path& path, std::string_view text) {
  FileHandle out(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (out.fd() < 0) return os_error(path, errno);
  while (!text.empty()) {
    ssize_t n = ::write(out.fd(), text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return os_error(path, errno);
    text.remove_prefix(static_cast<size_t>(n));
  }
  if (::fsync(out.fd()) != 0) return os_error(path, errno);
  return {};
}

// Removes `folder` and the folders below it as far as they are empty; links
// are neither followed nor removed, and any file keeps its folders.
void remove_empty_folders(const fs::path& folder) {
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(folder, ec))) return;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_directory(ec) && !it->is_symlink(ec)) remove_empty_folders(it->path());
  fs::remove(folder, ec);  // fails, as it should, while anything is left in it
}

// Answers whether the rows of the import that wrote `mark` went in, and
// whether a project `project_id` is here; nothing when the database cannot tell.
struct RowsState {
  bool committed = false;
  bool project_here = false;
};
std::optional<RowsState> rows_state(DbPool& pool, const std::string& mark, const std::string& project_id) {
  auto conn = pool.acquire();
  if (!conn.ok()) return std::nullopt;
  auto marked = (*conn)->query("SELECT 1 FROM app_setting WHERE key=?", mark);
  auto project = (*conn)->query("SELECT 1 FROM project WHERE id=?", project_id);
  if (!marked.ok() || !project.ok()) return std::nullopt;
  auto committed = marked->step();
  auto here = project->step();
  if (!committed.ok() || !here.ok()) return std::nullopt;
  return RowsState{*committed, *here};
}

// A path a note names, written relative to the media folder (earlier notes
// hold whole paths), as a path inside `media_dir`; nothing for one that leads
// elsewhere, such as into the folder this data folder was copied from.
std::optional<fs::path> inside_media(const fs::path& media_dir, const std::string& field) {
  const fs::path base = media_dir.lexically_normal();
  const fs::path path = (base / field).lexically_normal();
  const fs::path rel = path.lexically_relative(base);
  if (rel.empty() || rel == "." || *rel.begin() == "..") return std::nullopt;
  return path;
}

Status remove_mark(DbPool& pool, const std::string& mark) {
  auto conn = TRY(pool.acquire());
  TRY(conn->run("DELETE FROM app_setting WHERE key=?", mark));
  return {};
}

}  // namespace

// ---- PackageStaging -----------------------------------------------------------

PackageStaging::PackageStaging(std::shared_ptr<DbPool> pool, fs::path note, fs::path media_dir, std::string mark,
                               std::string project_id, fs::path folder)
    : pool_(std::move(pool)), note_(std::move(note)), media_dir_(std::move(media_dir)), mark_(std::move(mark)),
      project_id_(std::move(project_id)), folder_(std::move(folder)) {}

PackageStaging::PackageStaging(PackageStaging&& o) noexcept
    : pool_(std::move(o.pool_)), note_(std::exchange(o.note_, {})), media_dir_(std::move(o.media_dir_)),
      mark_(std::move(o.mark_)), project_id_(std::move(o.project_id_)), folder_(std::move(o.folder_)),
      files_(std::exchange(o.files_, {})) {}

Result<PackageStaging> PackageStaging::begin(std::shared_ptr<DbPool> pool, const fs::path& notes_dir,
                                             const fs::path& media_dir, const std::string& project_id) {
  std::error_code ec;
  fs::create_directories(notes_dir, ec);
  const std::string id = new_id();
  const fs::path project_folder = media_dir / project_id;
  fs::path folder = fs::exists(fs::symlink_status(project_folder, ec)) ? fs::path() : project_folder;
  PackageStaging staging(std::move(pool), notes_dir / (id + std::string(kNoteExtension)), media_dir,
                         std::string(kMarkPrefix) + id, project_id, std::move(folder));
  // Written in place: a note cut short by a kill names nothing yet, as no file is written before it.
  auto written = write_new_file(staging.note_, staging.note_text());
  if (!written.ok()) {
    fs::remove(std::exchange(staging.note_, {}), ec);
    return written.error();
  }
  sync_folder(notes_dir);
  return staging;
}

PackageStaging::~PackageStaging() {
  if (note_.empty()) return;
  settle(/*after_a_kill=*/false);
}

void PackageStaging::add(SealedMedia file, bool replace) { files_.push_back({std::move(file), replace}); }

// The note: its fields joined by NUL characters, which no path holds, so every
// path is kept byte for byte: the mark, the project id, the folder the import
// makes (or nothing), then for each file its temporary path, its final path
// and "1" when it may replace a file there, else "0". Paths are relative to
// the media folder, so that they still name this data folder's files after
// it was moved or copied.
std::string PackageStaging::note_text() const {
  std::string text;
  auto field = [&](std::string_view f) {
    text.append(f);
    text.push_back('\0');
  };
  auto path = [&](const fs::path& p) { field(p.empty() ? std::string() : p.lexically_relative(media_dir_).string()); };
  field(mark_);
  field(project_id_);
  path(folder_);
  for (const auto& f : files_) {
    path(f.media.part);
    path(f.media.final_path);
    field(f.replace ? "1" : "0");
  }
  return text;
}

Status PackageStaging::note_files() {
  // Beside the note first, then over it: the note is always one whole list.
  const fs::path next = note_.string() + std::string(kNewNoteSuffix);
  TRY(write_new_file(next, note_text()));
  if (::rename(next.c_str(), note_.c_str()) != 0) {
    const int err = errno;
    ::unlink(next.c_str());
    return os_error(note_, err);
  }
  sync_folder(note_.parent_path());
  return {};
}

Result<int64_t> PackageStaging::put_in_place() {
  int64_t placed = 0;
  std::optional<AppError> failed;
  for (const auto& f : files_) {
    auto done = place_sealed_media(f.media, f.replace);
    if (done.ok()) {
      ++placed;
    } else if (done.error().code == code::CONFLICT) {
      ::unlink(f.media.part.c_str());
    } else if (!failed) {
      failed = done.error();
    }
  }
  files_.clear();
  if (failed) {
    note_.clear();  // kept for the next start, which puts the rest in place
    return *failed;
  }
  // Without the mark gone the note stays, and the next start removes both.
  if (remove_mark(*pool_, mark_).ok()) {
    std::error_code ec;
    fs::remove(note_, ec);
  }
  note_.clear();
  return placed;
}

void PackageStaging::settle(bool after_a_kill) {
  auto state = rows_state(*pool_, mark_, project_id_);
  if (!state) {
    note_.clear();  // the database cannot tell: the next start decides
    return;
  }
  if (state->committed) {
    for (const auto& f : files_) {
      auto done = place_sealed_media(f.media, f.replace);
      if (!done.ok() && done.error().code == code::CONFLICT) ::unlink(f.media.part.c_str());
    }
    if (!remove_mark(*pool_, mark_).ok()) {
      note_.clear();  // kept: the next start finds the mark and the files in place
      return;
    }
  } else {
    for (const auto& f : files_) ::unlink(f.media.part.c_str());
    if (!folder_.empty() && !state->project_here) {
      if (after_a_kill) remove_temporary_files(folder_);
      remove_empty_folders(folder_);
    }
  }
  files_.clear();
  std::error_code ec;
  fs::remove(std::exchange(note_, {}), ec);
}

// ---- At start -----------------------------------------------------------------

std::optional<PackageStaging> PackageStaging::from_note(std::shared_ptr<DbPool> pool, const fs::path& path,
                                                        const fs::path& media_dir) {
  std::ifstream in(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> fields;
  for (size_t at = 0, end; (end = text.find('\0', at)) != std::string::npos; at = end + 1)
    fields.push_back(text.substr(at, end - at));
  if (fields.size() < 3 || (fields.size() - 3) % 3 != 0) return std::nullopt;
  std::optional<fs::path> folder;
  if (!fields[2].empty() && !(folder = inside_media(media_dir, fields[2]))) return std::nullopt;
  // Without its note until it is whole: one dropped half-read must settle nothing.
  PackageStaging staging(std::move(pool), fs::path(), media_dir, fields[0], fields[1], folder.value_or(fs::path()));
  for (size_t i = 3; i < fields.size(); i += 3) {
    auto part = inside_media(media_dir, fields[i]);
    auto final_path = inside_media(media_dir, fields[i + 1]);
    // Only what the import itself wrote is ever removed or put in place.
    if (!part || !final_path || !is_temporary_media_name(part->filename().string())) return std::nullopt;
    if (fields[i + 2] != "0" && fields[i + 2] != "1") return std::nullopt;
    staging.add(SealedMedia{*part, *final_path, StoredMedia{fields[i + 1], ""}}, fields[i + 2] == "1");
  }
  staging.note_ = path;
  return staging;
}

void finish_noted_imports(std::shared_ptr<DbPool> pool, const fs::path& notes_dir, const fs::path& media_dir) {
  std::error_code ec;
  std::vector<fs::path> notes;
  for (fs::directory_iterator it(notes_dir, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path path = it->path();
    std::error_code ignored;
    if (path.string().ends_with(kNewNoteSuffix)) fs::remove(path, ignored);  // never put in place
    if (path.extension() == kNoteExtension) notes.push_back(path);
  }
  for (const auto& path : notes) {
    auto staging = PackageStaging::from_note(pool, path, media_dir);
    // A note cut short was written before any file of its import: nothing to do.
    // One that names a path outside the media folder is not this folder's.
    if (!staging) {
      std::error_code ignored;
      fs::remove(path, ignored);
      continue;
    }
    staging->settle(/*after_a_kill=*/true);
  }
}

}  // namespace vistora
