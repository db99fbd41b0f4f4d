#pragma once
// Files under the media folder: stored under fresh time-ordered names, never
// visible under their final name before they are complete, and JPEG thumbnails
// of stored images.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/error.hpp"
#include "core/hashing.hpp"

namespace vistora {

namespace fs = std::filesystem;

struct StoredMedia {
  std::string rel_path;  // "<rel folder>/<uuid>.<ext>", relative to the media folder
  std::string sha256;    // 64 lower-case hex digits of the file's bytes

  bool operator==(const StoredMedia&) const = default;
};

// True for the name of a file still being written: its extension (after the
// last dot, unless that dot starts the name) is exactly "part". Such files are
// neither packed nor unpacked.
bool is_partial_file_name(std::string_view name);

// A whole file, flushed to the disk, still under its temporary name: put in
// place by place_sealed_media, or removed by its holder.
struct SealedMedia {
  fs::path part;        // the temporary file
  fs::path final_path;  // where it goes
  StoredMedia stored;   // what it is once there

  bool operator==(const SealedMedia&) const = default;
};

// Renames `file` to its final name, replacing a file there unless `replace` is
// false (E_CONFLICT then). E_IO with the system's text otherwise. The
// temporary file stays where it is on failure.
Status place_sealed_media(const SealedMedia& file, bool replace);

// One file being written into the media folder piece by piece (a download, a
// copy). The bytes go to a ".part" file of its own beside the final name
// (named by `temporary_name`, made new, so two writers of one name never share
// it, and a start after a kill removes it by that name) and are hashed as they
// pass, so memory stays bounded whatever the file's size. `finish` makes the
// file appear under its final name; a writer that fails or is dropped
// unfinished removes its ".part" file.
class MediaWriter {
 public:
  // Creates `rel_folder` (with missing parents) under `media_dir` and opens the
  // ".part" file there. E_PARAM when the folder would leave the media folder or
  // `ext` is not a plain name part; E_IO with the system's text otherwise.
  static Result<MediaWriter> open(const fs::path& media_dir, std::string_view rel_folder,
                                  std::string_view ext);
  // The same for a file of a given name: `finish` renames it over `rel_path`,
  // replacing a file there. E_PARAM when `rel_path` would leave the media folder
  // or its last component is no plain name.
  static Result<MediaWriter> open_named(const fs::path& media_dir, std::string_view rel_path);

  MediaWriter(MediaWriter&& o) noexcept;
  MediaWriter& operator=(MediaWriter&&) = delete;
  ~MediaWriter();

  // Appends `chunk`. E_IO on a write error, after which the writer is spent.
  Status write(std::string_view chunk);

  // Flushes the file to the disk, closes it and renames it into place. E_IO on
  // failure, with the ".part" file removed. The writer is spent either way.
  Result<StoredMedia> finish();
  // As `finish`, but never replaces a file at the final name: E_CONFLICT, with
  // the ".part" file removed, when one is there.
  Result<StoredMedia> finish_new();
  // Flushes the file to the disk and closes it, leaving it under its
  // temporary name for the caller to put in place later. E_IO on failure, with
  // the ".part" file removed. The writer is spent either way.
  Result<SealedMedia> seal();

  // The relative path the file will have once finished.
  const std::string& rel_path() const { return rel_path_; }

 private:
  MediaWriter(int fd, fs::path part, fs::path final_path, std::string rel_path);
  static Result<MediaWriter> open_in(const fs::path& media_dir, std::string_view rel_folder, const std::string& name);
  Result<StoredMedia> finish_as(bool replace);
  void discard();

  int fd_ = -1;
  fs::path part_;
  fs::path final_;
  std::string rel_path_;
  std::unique_ptr<Sha256> hash_;
};

// Stores `bytes` as "<rel_folder>/<uuid>.<ext>" under `media_dir` (see MediaWriter).
Result<StoredMedia> media_store_bytes(const fs::path& media_dir, std::string_view rel_folder,
                                      std::string_view ext, std::string_view bytes);

// Copies the file `src` into `rel_folder`, streaming it. The extension is the
// source's own, lower-cased; "bin" when it has none. E_PARAM, before anything is
// written, when the source is no regular file (a pipe, a device); E_IO when it
// cannot be read.
Result<StoredMedia> media_store_file(const fs::path& media_dir, std::string_view rel_folder,
                                     const fs::path& src);

// The extension `media_store_file` gives a copy of `src`.
std::string media_extension_of(const fs::path& src);

enum class ImageFormat { Jpeg, Png, Webp };

struct ImageHeader {
  ImageFormat format;
  uint32_t width;
  uint32_t height;
};

// Format and size of an image told by its content (not its name); nothing for
// anything but a readable JPEG, PNG or WebP header.
std::optional<ImageHeader> probe_image(std::string_view bytes);

// The most memory the pixels of one image may take when decoded for a thumbnail,
// counted as 8-bit RGBA.
inline constexpr uint64_t kMaxDecodedImageBytes = 512ull << 20;

// The size that fits `width` × `height` into 512 × 512 keeping its aspect ratio:
// each side scaled by the same factor, rounded, at least 1. Small images grow.
std::pair<uint32_t, uint32_t> thumbnail_size(uint32_t width, uint32_t height);

// Makes an RGB JPEG thumbnail (quality 75, no chroma subsampling) of the stored
// image at `rel_path` and returns its relative path, "thumbs/<uuid>.jpg".
// Nothing when the file is no readable JPEG, PNG or WebP, would need more than
// kMaxDecodedImageBytes decoded, or the thumbnail cannot be written.
std::optional<std::string> media_make_thumbnail(const fs::path& media_dir, std::string_view rel_path);

}  // namespace vistora
