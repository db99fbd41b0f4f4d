#pragma once
// The ZIP container of a project package. Written entries all share one form:
// Deflate at level 6, dated 1980-01-01 00:00, Unix mode 0644, no ZIP64, no
// directory entries. Read entries come out in bounded chunks, never whole.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"

struct zip;
struct zip_source;

namespace vistora {

namespace fs = std::filesystem;

// The largest entry the package form allows: sizes must fit in 32 bits.
inline constexpr uint64_t kMaxPackageEntryBytes = 0xFFFFFFFEull;

// Turns a share of work done (0 to 1) into whole percents, reporting each
// percent once and never going back.
class PercentReporter {
 public:
  explicit PercentReporter(std::function<void(int)> report) : report_(std::move(report)) {}
  void update(double share);

 private:
  std::function<void(int)> report_;
  int last_ = -1;
};

class PackageWriter {
 public:
  // Starts a package that will replace `dest`. Nothing appears at `dest` until
  // `close` succeeds. E_IO with the archive library's text when it cannot start.
  static Result<PackageWriter> create(const fs::path& dest);

  PackageWriter(PackageWriter&& o) noexcept;
  PackageWriter& operator=(PackageWriter&&) = delete;
  ~PackageWriter();

  // Adds the entry `name` holding `bytes`. E_IO when the entry cannot be added.
  Status add_bytes(std::string_view name, std::string bytes);
  // Adds the entry `name` holding the file `path`, which is read only by `close`.
  // E_IO when it is no readable regular file or too large for the package form.
  Status add_file(std::string_view name, const fs::path& path);

  // Compresses every entry into a temporary file beside `dest` and renames it
  // into place, reporting the share of the work done (0 to 1) as it goes. On
  // failure (E_IO) the temporary file is removed and an older file at `dest` is
  // left as it was. The writer is spent either way.
  Status close(const std::function<void(double)>& progress);

 private:
  explicit PackageWriter(zip* archive) : archive_(archive) {}
  // Adds `source` (taken over, also on failure) as the entry `name` in the package's form.
  Status add_source(std::string_view name, zip_source* source);
  Status set_form(int64_t index);

  zip* archive_ = nullptr;
  std::list<std::string> buffers_;  // entry data the archive reads at `close`
};

struct PackageEntry {
  std::string name;      // as stored, UTF-8
  uint64_t size = 0;     // uncompressed size as the archive declares it
  bool openable = true;  // neither encrypted nor compressed by a method this reader lacks
};

class PackageReader {
 public:
  // Opens `src` as a ZIP archive, checking its directory against the entries'
  // headers. E_PARAM at once for a pipe, a device or a folder; E_IO with the
  // system's text when the file cannot be opened, or with the archive library's
  // text when it is no readable archive.
  static Result<PackageReader> open(const fs::path& src);

  PackageReader(PackageReader&& o) noexcept;
  PackageReader& operator=(PackageReader&&) = delete;
  ~PackageReader();

  uint64_t entry_count() const;
  // Name and declared size of the entry at `index` (central-directory order). E_IO when unreadable.
  Result<PackageEntry> entry(uint64_t index) const;
  // The index of the entry named exactly `name`.
  std::optional<uint64_t> find(std::string_view name) const;

  // Streams the data of the entry at `index` to `sink` in chunks, checking its
  // checksum. E_IO on a read or checksum error, or when more than `limit` bytes
  // come out; a failing sink's error is returned as it is.
  Status read(uint64_t index, uint64_t limit, const std::function<Status(std::string_view)>& sink) const;

 private:
  explicit PackageReader(zip* archive) : archive_(archive) {}
  zip* archive_ = nullptr;
};

}  // namespace vistora
