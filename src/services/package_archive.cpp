/*
 * Writes and reads ZIP archives through libzip. A writer comes from `create`, takes entries
 * through `add_bytes` and `add_file`, which both end in `add_source` and `set_form`, and leaves
 * reading and compressing the data to `close`. A reader comes from `open`; its entries are found
 * by index or name and streamed to a sink. Each object holds one raw archive handle, which passes
 * on with a move and is discarded by the destructor if still held.
 */
#include "services/package_archive.hpp"

#include <unistd.h>
#include <zip.h>

#include <utility>
#include <vector>

#include "core/file_handle.hpp"

namespace vistora {

namespace {

// Packed as years since 1980 from bit 9 up, month in bits 5 to 8 and day in bits 0 to 4, so 0x21
// is year 0, month 1, day 1.
constexpr uint16_t kDosDate1980 = 0x0021;  // 1980-01-01
// File type and permissions in one octal mode; `set_form` shifts it by 16 because ZIP keeps the
// Unix mode in the upper half of the external attributes.
constexpr uint32_t kUnixRegular0644 = 0100644;
constexpr size_t kChunkBytes = 1 << 16;

AppError archive_error(zip* archive) { return app_err_io(zip_strerror(archive)); }

// A failed open leaves no archive to ask for its error, only a code. The text is fetched before
// `zip_error_fini`, which may free it.
AppError open_error(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  AppError out = app_err_io(zip_error_strerror(&error));
  zip_error_fini(&error);
  return out;
}

// libzip takes a plain function and a `void*`, so the caller's `std::function` travels as `state`.
// An empty one is skipped, since calling it would throw.
void progress_trampoline(zip*, double done, void* state) {
  const auto& progress = *static_cast<const std::function<void(double)>*>(state);
  if (progress) progress(done);
}

}  // namespace

void PercentReporter::update(double share) {
  // Fractions are cut off: shares 0.296 and 0.299 both give 29, and the second is dropped. `last_`
  // starts at -1, so 0 is reported too.
  int percent = share <= 0 ? 0 : share >= 1 ? 100 : static_cast<int>(share * 100);
  if (percent <= last_) return;
  last_ = percent;
  if (report_) report_(percent);
}

// ---- Writing ----------------------------------------------------------------

Result<PackageWriter> PackageWriter::create(const fs::path& dest) {
  int code = 0;
  zip* archive = zip_open(dest.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (!archive) return open_error(code);
  return PackageWriter(archive);
}

// Moving the list keeps its strings at their addresses, so the pointers libzip already holds stay
// valid. The emptied handle keeps the old object from discarding the archive.
PackageWriter::PackageWriter(PackageWriter&& o) noexcept
    : archive_(std::exchange(o.archive_, nullptr)), buffers_(std::move(o.buffers_)) {}

PackageWriter::~PackageWriter() {
  if (archive_) zip_discard(archive_);
}

Status PackageWriter::set_form(int64_t index) {
  auto i = static_cast<zip_uint64_t>(index);
  if (zip_set_file_compression(archive_, i, ZIP_CM_DEFLATE, 6) != 0 ||
      zip_file_set_dostime(archive_, i, 0, kDosDate1980, 0) != 0 ||
      zip_file_set_external_attributes(archive_, i, 0, ZIP_OPSYS_UNIX, kUnixRegular0644 << 16) != 0)
    return archive_error(archive_);
  return {};
}

Status PackageWriter::add_source(std::string_view name, zip_source_t* source) {
  if (!source) return archive_error(archive_);
  // libzip owns the source only once the add succeeds; after a failure it must be freed here.
  int64_t index = zip_file_add(archive_, std::string(name).c_str(), source, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    zip_source_free(source);
    return archive_error(archive_);
  }
  return set_form(index);
}

Status PackageWriter::add_bytes(std::string_view name, std::string bytes) {
  if (bytes.size() > kMaxPackageEntryBytes) return app_err_io("entry too large for a package: " + std::string(name));
  // The buffer source keeps a pointer and makes no copy, so the string must outlive `close`. A
  // list never relocates its elements when it grows, as a vector would.
  const std::string& kept = buffers_.emplace_back(std::move(bytes));
  return add_source(name, zip_source_buffer(archive_, kept.data(), kept.size(), 0));
}

Status PackageWriter::add_file(std::string_view name, const fs::path& path) {
  std::error_code ec;
  auto status = fs::status(path, ec);
  if (ec) return app_err_io(path.string() + ": " + ec.message());
  if (!fs::is_regular_file(status)) return app_err_io(path.string() + ": not a regular file");
  uintmax_t size = fs::file_size(path, ec);
  if (ec) return app_err_io(path.string() + ": " + ec.message());
  if (size > kMaxPackageEntryBytes) return app_err_io("file too large for a package (4 GiB or more): " + path.string());
  return add_source(name, zip_source_file(archive_, path.c_str(), 0, -1));
}

Status PackageWriter::close(const std::function<void(double)>& progress) {
  // The handle is given up first, so a second `close` fails cleanly and the destructor has nothing
  // left to discard.
  zip* archive = std::exchange(archive_, nullptr);
  if (!archive) return app_err_io("package already closed");
  zip_register_progress_callback_with_state(archive, 0.005, progress_trampoline, nullptr,
                                            const_cast<std::function<void(double)>*>(&progress));
  // A failed `zip_close` leaves the archive allocated. Its error must be read before the discard
  // frees it.
  if (zip_close(archive) != 0) {
    AppError error = archive_error(archive);
    zip_discard(archive);
    return error;
  }
  return {};
}

// ---- Reading ----------------------------------------------------------------

Result<PackageReader> PackageReader::open(const fs::path& src) {
  // `release` ends the automatic closing, because libzip takes over the descriptor when
  // `zip_fdopen` succeeds. On failure it is still ours, hence the explicit close.
  int fd = TRY(open_regular_file(src)).release();
  int code = 0;
  zip* archive = zip_fdopen(fd, ZIP_CHECKCONS, &code);
  if (!archive) {
    ::close(fd);
    return open_error(code);
  }
  return PackageReader(archive);
}

PackageReader::PackageReader(PackageReader&& o) noexcept : archive_(std::exchange(o.archive_, nullptr)) {}

PackageReader::~PackageReader() {
  if (archive_) zip_discard(archive_);
}

uint64_t PackageReader::entry_count() const {
  zip_int64_t n = zip_get_num_entries(archive_, 0);
  return n < 0 ? 0 : static_cast<uint64_t>(n);
}

Result<PackageEntry> PackageReader::entry(uint64_t index) const {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(archive_, index, 0, &st) != 0) return archive_error(archive_);
  // `valid` tells which fields libzip filled in; the others must not be read.
  if (!(st.valid & ZIP_STAT_NAME) || !(st.valid & ZIP_STAT_SIZE)) return app_err_io("entry without name or size");
  bool encrypted = (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
  bool unknown_method = (st.valid & ZIP_STAT_COMP_METHOD) && !zip_compression_method_supported(st.comp_method, 0);
  return PackageEntry{st.name, st.size, !encrypted && !unknown_method};
}

std::optional<uint64_t> PackageReader::find(std::string_view name) const {
  zip_int64_t index = zip_name_locate(archive_, std::string(name).c_str(), 0);
  if (index < 0) return std::nullopt;
  return static_cast<uint64_t>(index);
}

Status PackageReader::read(uint64_t index, uint64_t limit, const std::function<Status(std::string_view)>& sink) const {
  zip_file_t* file = zip_fopen_index(archive_, index, 0);
  if (!file) return archive_error(archive_);
  std::vector<char> buf(kChunkBytes);
  uint64_t total = 0;
  Status result;
  for (;;) {
    zip_int64_t n = zip_fread(file, buf.data(), buf.size());
    if (n < 0) {
      result = app_err_io(zip_file_strerror(file));
      break;
    }
    if (n == 0) break;
    total += static_cast<uint64_t>(n);
    // Checked before the chunk is handed on: with a limit of 100000 and full chunks of 65536, the
    // sink gets the first and never the second.
    if (total > limit) {
      result = app_err_io("entry holds more data than it declares");
      break;
    }
    result = sink(std::string_view(buf.data(), static_cast<size_t>(n)));
    // Leaves the loop instead of returning, so the file handle is closed on every path. A checksum
    // error shows only at the end of the data, when the sink has already had the earlier chunks.
    if (!result.ok()) break;
  }
  zip_fclose(file);
  return result;
}

}  // namespace vistora
