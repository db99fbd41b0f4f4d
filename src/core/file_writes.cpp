#include "core/file_writes.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "core/file_handle.hpp"
#include "core/hashing.hpp"
#include "core/ids.hpp"
#include "core/paths.hpp"

namespace vistora {

namespace {

constexpr size_t kChunkBytes = 1 << 16;
constexpr size_t kLongestKeptExtension = 16;
constexpr std::string_view kPartSuffix = ".part";

AppError os_error(const fs::path& path, int err) {
  return app_err_io(path.string() + ": " + std::system_category().message(err));
}

constexpr std::string_view kTemporaryPrefix = ".vistora-";

// The temporary name keeps the destination's extension last, so a program that
// picks its output format by name writes the same format as to the destination.
std::string temporary_name_for(const fs::path& dest) {
  std::string ext = dest.extension().string();
  if (ext.size() > kLongestKeptExtension) ext.clear();
  return temporary_name(ext);
}

Status write_all(int fd, const fs::path& path, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return os_error(path, errno);
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

// True when `path` is `base` or lies below it (both real paths).
bool lies_within(const fs::path& base, const fs::path& path) {
  const fs::path rel = path.lexically_relative(base);
  return !rel.empty() && *rel.begin() != "..";
}

// True when the folder `data` (looked at as `data_st`) is the real path
// `folder` or one of its parents. Compared by device and inode as well as by
// name: the same folder mounted a second time elsewhere has another name.
bool lies_within_folder(const fs::path& data, const struct stat& data_st, fs::path folder) {
  if (lies_within(data, folder)) return true;
  for (;;) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0 && st.st_dev == data_st.st_dev && st.st_ino == data_st.st_ino) return true;
    if (!folder.has_relative_path()) return false;
    folder = folder.parent_path();
  }
}

// The file that writing `dest` replaces (the file a link there leads to), for
// the new file to keep its permissions; nothing when no regular file is there.
// E_PARAM when the user may not write that file: its mode grants no one
// writing, or the system refuses this user.
Result<std::optional<struct stat>> replaced_file(const fs::path& dest) {
  struct stat st {};
  if (::stat(dest.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::optional<struct stat>();
  if ((st.st_mode & 0222) == 0 || ::access(dest.c_str(), W_OK) != 0)
    return app_err_param("the destination is read-only: " + dest.string());
  return std::optional<struct stat>(st);
}

// Gives the file `fd` the permission bits of the file it replaces, and its
// owner and group as far as this user may (root both, another user the group
// when a member of it), so that whoever could read that file still can.
bool keep_permissions(int fd, const struct stat& replaced) {
  if (::fchown(fd, replaced.st_uid, replaced.st_gid) != 0) (void)::fchown(fd, static_cast<uid_t>(-1), replaced.st_gid);
  return ::fchmod(fd, replaced.st_mode & 0777) == 0;
}

// Locks `dest` for this writer: a lock file per destination in the staging
// folder, held with flock, which refuses a second open of it also within one
// process. -1 when no lock file can be made (the write goes on unlocked);
// E_CONFLICT while someone holds it.
Result<int> lock_destination(const fs::path& notes_dir, const fs::path& dest) {
  std::error_code ec;
  fs::create_directories(notes_dir, ec);
  const fs::path lock = notes_dir / (sha256_hex(dest.string()) + ".lock");
  int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    ::close(fd);
    return app_err(code::CONFLICT, "the destination is being written already: " + dest.string());
  }
  return fd;
}

void remove_locks(const fs::path& notes_dir) {
  std::error_code ec;
  for (fs::directory_iterator it(notes_dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code ignored;
    if (it->path().extension() == ".lock") fs::remove(it->path(), ignored);
  }
}

}  // namespace

std::string temporary_name(std::string_view ext) {
  return std::string(kTemporaryPrefix) + new_id() + std::string(kPartSuffix) + std::string(ext);
}

bool is_temporary_media_name(std::string_view name) {
  constexpr size_t kId = 36;
  if (!name.ends_with(kPartSuffix) || name.size() < kId + kPartSuffix.size() + 2) return false;
  const std::string_view id = name.substr(name.size() - kPartSuffix.size() - kId, kId);
  const std::string_view before = name.substr(0, name.size() - kPartSuffix.size() - kId);
  if (!is_uuid_v7(std::string(id))) return false;
  return before == kTemporaryPrefix || (before.size() >= 2 && before.ends_with('.'));
}

void remove_temporary_files(const fs::path& folder) {
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    if (is_temporary_media_name(it->path().filename().string()) && it->is_regular_file(ec) && !it->is_symlink(ec)) {
      std::error_code ignored;
      fs::remove(it->path(), ignored);
    }
  }
}

FileWrites::FileWrites(fs::path data_dir) : data_dir_(std::move(data_dir)), notes_dir_(data_dir_ / "staging") {}

Result<fs::path> FileWrites::destination(std::string_view text) const {
  fs::path path = TRY(local_path(text));
  const fs::path name = path.filename();
  if (name.empty() || name == "." || name == "..")
    return app_err_param("the destination names no file: " + std::string(text));
  std::error_code ec;
  fs::path folder = fs::canonical(path.parent_path(), ec);
  if (ec) return app_err_io(path.parent_path().string() + ": " + ec.message());
  fs::path dest = folder / name;
  TRY(check(dest));
  return dest;
}

Result<fs::path> FileWrites::folder(std::string_view text) const {
  fs::path path = TRY(local_path(text));
  std::error_code ec;
  fs::path real = fs::canonical(path, ec);
  if (ec || !fs::is_directory(real, ec)) return app_err_param("export dir does not exist");
  if (TRY(inside_data_folder(real)))
    return app_err_param("the export folder lies inside the app's data folder: " + std::string(text));
  return real;
}

Result<bool> FileWrites::inside_data_folder(const fs::path& folder) const {
  std::error_code ec;
  const fs::path data = fs::canonical(data_dir_, ec);
  struct stat data_st {};
  if (ec || ::stat(data.c_str(), &data_st) != 0)
    return app_err_io(data_dir_.string() + ": " + (ec ? ec.message() : std::system_category().message(errno)));
  if (lies_within_folder(data, data_st, folder)) return true;
  // A folder inside the data folder mounted a second time elsewhere: the same
  // place in the same file system.
  if (!mounts_) mounts_ = MountTable::read();
  const auto data_place = mounts_->place_of(data), place = mounts_->place_of(folder);
  return data_place && place && data_place->device == place->device && lies_within(data_place->path, place->path);
}

Status FileWrites::check(const fs::path& dest) const {
  auto refuse = [&] { return app_err_param("the destination lies inside the app's data folder: " + dest.string()); };
  std::error_code ec;
  const fs::path folder = fs::canonical(dest.parent_path(), ec);
  if (ec) return app_err_io(dest.parent_path().string() + ": " + ec.message());
  if (TRY(inside_data_folder(folder))) return refuse();
  struct stat st {};
  if (::lstat(dest.c_str(), &st) != 0) return {};
  if (S_ISLNK(st.st_mode)) {
    // The link itself is replaced, but where it leads tells what the caller meant.
    const fs::path target = fs::weakly_canonical(dest, ec);
    if (ec || TRY(inside_data_folder(target.parent_path()))) return refuse();
  } else if (!S_ISREG(st.st_mode)) {
    return app_err_param("the destination exists and is not a regular file: " + dest.string());
  }
  TRY(replaced_file(dest));
  return {};
}

Result<StagedFile> FileWrites::stage(const fs::path& dest) const {
  TRY(check(dest));
  FileHandle lock(TRY(lock_destination(notes_dir_, dest)));
  const fs::path temp = dest.parent_path() / temporary_name_for(dest);
  // Noted before it is made, so that no kill leaves it un-noted.
  LeftoverNote note = LeftoverNote::write(notes_dir_, temp);
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return os_error(dest, errno);
  return StagedFile(lock.release(), fd, temp, dest, std::move(note));
}

Result<TempFolder> FileWrites::temp_folder(std::string_view prefix) const {
  return TempFolder::create(prefix, notes_dir_);
}

LeftoverNote FileWrites::note(const fs::path& target) const { return LeftoverNote::write(notes_dir_, target); }

void FileWrites::remove_leftovers(const fs::path& media_dir) const {
  remove_noted_leftovers(notes_dir_);
  remove_locks(notes_dir_);
  remove_temporary_files(media_dir);
}

// ---- StagedFile --------------------------------------------------------------

StagedFile::StagedFile(int lock_fd, int fd, fs::path temp, fs::path dest, LeftoverNote note)
    : lock_fd_(lock_fd), fd_(fd), temp_(std::move(temp)), dest_(std::move(dest)), note_(std::move(note)) {}

StagedFile::StagedFile(StagedFile&& o) noexcept
    : lock_fd_(std::exchange(o.lock_fd_, -1)), fd_(std::exchange(o.fd_, -1)), temp_(std::exchange(o.temp_, {})),
      dest_(std::move(o.dest_)), note_(std::move(o.note_)) {}

StagedFile::~StagedFile() { discard(); }

void StagedFile::discard() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  if (!temp_.empty()) {
    ::unlink(temp_.c_str());
    temp_.clear();
  }
  note_ = LeftoverNote();
  if (lock_fd_ >= 0) ::close(std::exchange(lock_fd_, -1));  // lets the next writer in
}

Status StagedFile::write(std::string_view bytes) {
  if (fd_ < 0) return app_err_io(dest_.string() + ": the file is closed");
  return write_all(fd_, dest_, bytes);
}

Status StagedFile::copy_from(const fs::path& src) {
  FileHandle in = TRY(open_regular_file(src));
  std::vector<char> buf(kChunkBytes);
  for (;;) {
    ssize_t n = ::read(in.fd(), buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return os_error(src, errno);
    if (n == 0) return {};
    TRY(write(std::string_view(buf.data(), static_cast<size_t>(n))));
  }
}

Status StagedFile::commit() {
  if (temp_.empty()) return app_err_io(dest_.string() + ": the file is closed");
  int err = ::close(std::exchange(fd_, -1)) == 0 ? 0 : errno;
  // The file replaced keeps who may read it; one the user made read-only meanwhile stays.
  auto replaced = replaced_file(dest_);
  if (!replaced.ok()) {
    discard();
    return std::move(replaced).error();
  }
  // Reopened by name: a program that wrote the file may have put another one there.
  if (err == 0) {
    FileHandle written(::open(temp_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (written.fd() < 0 || (*replaced && !keep_permissions(written.fd(), **replaced)) ||
        ::fsync(written.fd()) != 0)
      err = errno;
  }
  if (err == 0 && ::rename(temp_.c_str(), dest_.c_str()) != 0) err = errno;
  if (err != 0) {
    discard();
    return os_error(dest_, err);
  }
  temp_.clear();
  discard();
  sync_folder(dest_.parent_path());
  return {};
}

}  // namespace vistora
