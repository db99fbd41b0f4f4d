/*
 * Writes files into a media folder through a temporary file and a rename, and turns stored JPEG,
 * PNG and WebP images into small JPEG thumbnails. A writer is opened on a temporary file in the
 * target folder, takes chunks that it writes and hashes, and is then sealed (flushed and closed)
 * and renamed. Sealing alone hands the temporary file to the caller, while finishing does the
 * rename as well. The thumbnail path reads an image, checks the size in its header against the
 * memory limit, decodes it to packed RGB, resamples and encodes it, and stores the result through
 * the same writer.
 */
#include "services/media_store.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <jpeglib.h>
#include <png.h>
#include <unistd.h>
#include <webp/decode.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <vector>

#include "core/file_handle.hpp"
#include "core/file_writes.hpp"
#include "core/ids.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"

namespace vistora {

namespace {

constexpr size_t kChunkBytes = 1 << 16;
constexpr uint32_t kThumbnailSide = 512;

// Takes the error number as a value, so a caller can save errno before cleanup calls overwrite it.
AppError os_error(int err) { return app_err_io(std::system_category().message(err)); }

// Closes the descriptor it owns.
struct FileDescriptor {
  // May be -1, which the destructor skips, so the result of a failed open can be stored first and
  // tested afterwards. The struct must not be copied, or both copies would close the same
  // descriptor.
  int fd;
  ~FileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// Reads the whole of `fd` in bounded chunks, handing each to `sink`.
template <class Sink>
Status read_chunks(int fd, Sink&& sink) {
  // One buffer serves the whole loop, so the view handed to `sink` holds its bytes only until
  // `sink` returns. A sink that needs them longer has to copy them, as read_image_file does.
  std::vector<char> buf(kChunkBytes);
  for (;;) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return os_error(errno);
    if (n == 0) return {};
    // An error from the sink ends the reading and is passed on. This is how a failed write stops
    // media_store_file and how the size limit stops read_image_file.
    TRY(sink(std::string_view(buf.data(), static_cast<size_t>(n))));
  }
}

bool is_valid_utf8(std::string_view s) {
  // Indexed by sequence length: a code point below the entry is an overlong form. C0 AF has length
  // 2 but decodes to 0x2F, below 0x80, so it is refused.
  static constexpr uint32_t kSmallestOfLength[] = {0, 0, 0x80, 0x800, 0x10000};
  for (size_t i = 0; i < s.size();) {
    auto lead = static_cast<unsigned char>(s[i]);
    // Length 0 marks a byte that cannot start a sequence: a continuation byte (10xxxxxx) or one of
    // the form 11111xxx.
    size_t len = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + len > s.size()) return false;
    // Keeps the payload bits of the lead byte. For length 3 the mask is 0x7F >> 3 = 0x0F, so E2 82
    // AC starts as 2 and ends as 0x20AC.
    uint32_t cp = len == 1 ? lead : lead & (0x7Fu >> len);
    for (size_t k = 1; k < len; ++k) {
      auto c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    if (cp < kSmallestOfLength[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

}  // namespace

// ---- Storing ---------------------------------------------------------------

MediaWriter::MediaWriter(int fd, fs::path part, fs::path final_path, std::string rel_path)
    : fd_(fd), part_(std::move(part)), final_(std::move(final_path)), rel_path_(std::move(rel_path)),
      hash_(std::make_unique<Sha256>()) {}

// Leaves `o` with descriptor -1 and an empty part path, so its destructor neither closes the
// descriptor nor deletes the file that now belong here. A plain move would leave the int unchanged
// and the path in an unspecified state.
MediaWriter::MediaWriter(MediaWriter&& o) noexcept
    : fd_(std::exchange(o.fd_, -1)), part_(std::exchange(o.part_, {})), final_(std::move(o.final_)),
      rel_path_(std::move(o.rel_path_)), hash_(std::move(o.hash_)) {}

MediaWriter::~MediaWriter() { discard(); }

// Resets both fields as it uses them, so it may run again without effect, as it does in the
// destructor after a failed write. Once `seal` has closed the file, just the unlink is left to do.
void MediaWriter::discard() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  if (!part_.empty()) ::unlink(std::exchange(part_, {}).c_str());
}

Result<MediaWriter> MediaWriter::open_in(const fs::path& media_dir, std::string_view rel_folder,
                                         const std::string& name) {
  // Resolved before any folder is created, so a refused path leaves nothing behind.
  const fs::path folder = TRY(resolve_media_path(media_dir, rel_folder));
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return app_err_io(ec.message());

  // The temporary file sits in the target folder itself because a rename cannot cross file
  // systems.
  fs::path part = folder / temporary_name();
  // O_EXCL fails if the name exists in any form, even as a symbolic link, so no other file is
  // written into. O_CLOEXEC keeps the descriptor out of programs the process starts.
  int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return os_error(errno);
  return MediaWriter(fd, std::move(part), folder / name, std::string(rel_folder) + "/" + name);
}

Result<MediaWriter> MediaWriter::open(const fs::path& media_dir, std::string_view rel_folder,
                                      std::string_view ext) {
  const std::string name = new_id() + "." + std::string(ext);
  // The extension is tested for emptiness on its own, since `name` already holds the id and the
  // dot by then.
  if (ext.empty() || !is_plain_name(name))
    return app_err_param("bad media file extension: " + std::string(ext));
  return open_in(media_dir, rel_folder, name);
}

Result<MediaWriter> MediaWriter::open_named(const fs::path& media_dir, std::string_view rel_path) {
  // Splits at the last slash: "a/b/x.wav" gives folder "a/b" and name "x.wav". A path without a
  // slash has no folder part and is refused below.
  const size_t slash = rel_path.rfind('/');
  const std::string name(slash == std::string_view::npos ? rel_path : rel_path.substr(slash + 1));
  if (slash == std::string_view::npos || !is_plain_name(name))
    return app_err_param("media path outside the media folder: " + std::string(rel_path));
  return open_in(media_dir, rel_path.substr(0, slash), name);
}

Status MediaWriter::write(std::string_view chunk) {
  if (fd_ < 0) return app_err_io("media file is closed");
  // The system may accept fewer bytes than asked, so the loop goes on with what is left. An empty
  // chunk writes nothing and succeeds.
  for (std::string_view left = chunk; !left.empty();) {
    ssize_t n = ::write(fd_, left.data(), left.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Saved before `discard`, whose close and unlink can change errno. A return of 0 sets no
      // errno, so it gets a message of its own instead of being retried without end.
      const int err = n < 0 ? errno : 0;
      discard();
      return err ? os_error(err) : app_err_io("failed to write whole buffer");
    }
    left.remove_prefix(static_cast<size_t>(n));
  }
  // Hashed once the whole chunk is written, and in the order of the calls, so the digest matches
  // the file's content.
  hash_->update(chunk);
  return {};
}

Result<StoredMedia> MediaWriter::finish() { return finish_as(true); }

Result<StoredMedia> MediaWriter::finish_new() { return finish_as(false); }

Result<SealedMedia> MediaWriter::seal() {
  if (fd_ < 0) return app_err_io("media file is closed");
  // The close below runs even when the flush failed, so the descriptor is released either way. The
  // flush error takes precedence; the error from closing counts only after a good flush.
  const bool synced = ::fsync(fd_) == 0;
  int err = synced ? 0 : errno;
  if (::close(std::exchange(fd_, -1)) != 0 && synced) err = errno;
  if (err != 0) {
    discard();
    return os_error(err);
  }
  // Emptying `part_` hands the temporary file to the caller: the destructor of this writer will no
  // longer delete it.
  return SealedMedia{std::exchange(part_, {}), final_, StoredMedia{rel_path_, hash_->hex()}};
}

Status place_sealed_media(const SealedMedia& file, bool replace) {
  // RENAME_NOREPLACE makes the test for an existing file and the rename a single step in the
  // kernel. Testing first and renaming later would leave a gap in which another process could
  // create the file and lose it.
  if (::renameat2(AT_FDCWD, file.part.c_str(), AT_FDCWD, file.final_path.c_str(), replace ? 0 : RENAME_NOREPLACE) != 0) {
    if (errno == EEXIST && !replace) return app_err(code::CONFLICT, file.stored.rel_path + " is there already");
    return os_error(errno);
  }
  // Comes after the rename, as the new folder entry does not exist before. Its outcome does not
  // affect the result: once the rename has succeeded, so has this function.
  sync_folder(file.final_path.parent_path());
  return {};
}

Result<StoredMedia> MediaWriter::finish_as(bool replace) {
  SealedMedia sealed = TRY(seal());
  auto placed = place_sealed_media(sealed, replace);
  // The sealed file no longer belongs to the writer, and place_sealed_media leaves it where it is
  // on failure, so it has to be removed here.
  if (!placed.ok()) {
    ::unlink(sealed.part.c_str());
    return placed.error();
  }
  return sealed.stored;
}

Result<StoredMedia> media_store_bytes(const fs::path& media_dir, std::string_view rel_folder,
                                      std::string_view ext, std::string_view bytes) {
  auto writer = TRY(MediaWriter::open(media_dir, rel_folder, ext));
  TRY(writer.write(bytes));
  return writer.finish();
}

bool is_partial_file_name(std::string_view name) {
  // "a.part" is partial; ".part" is not, as its dot starts the name, and neither is "a.part.mp4",
  // where the last dot decides.
  const size_t dot = name.rfind('.');
  return dot != std::string_view::npos && dot != 0 && name.substr(dot) == ".part";
}

std::string media_extension_of(const fs::path& src) {
  const std::string name = src.filename().string();
  const size_t dot = name.rfind('.');
  // "photo.JPG" gives "jpg" and "a.tar.gz" gives "gz"; "notes", ".profile" and "name." have no
  // usable extension and give "bin".
  if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return "bin";
  const std::string ext = name.substr(dot + 1);
  // File names on Linux may hold arbitrary bytes, while the extension becomes part of the stored
  // relative path, so one that is not valid UTF-8 is replaced.
  return is_valid_utf8(ext) ? ascii_lower(ext) : "bin";
}

Result<StoredMedia> media_store_file(const fs::path& media_dir, std::string_view rel_folder,
                                     const fs::path& src) {
  // Opened before the writer, so an unusable source creates neither a folder nor a temporary file.
  // If copying fails later, the writer's destructor removes the partial copy.
  FileHandle in = TRY(open_regular_file(src));
  auto writer = TRY(MediaWriter::open(media_dir, rel_folder, media_extension_of(src)));
  TRY(read_chunks(in.fd(), [&](std::string_view chunk) { return writer.write(chunk); }));
  return writer.finish();
}

// ---- Decoding --------------------------------------------------------------

namespace {

// Holds width * height * 3 bytes with no padding between rows; `resample` and `jpeg_encode`
// compute their offsets on that basis.
struct RgbImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgb;  // rows top to bottom, 3 bytes per pixel
};

// Decoders hold at most four bytes per pixel (PNG is read as RGBA).
uint64_t decoded_bytes(const ImageHeader& h) { return uint64_t{h.width} * h.height * 4; }

// libjpeg reports errors by calling error_exit, which must not return: jump
// back to the decoding function instead of letting the library exit.
struct JpegError {
  // Must stay the first member: `jpeg_fail` casts the library's pointer to it back to JpegError,
  // which works only while both share one address.
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

[[noreturn]] void jpeg_fail(j_common_ptr c) { std::longjmp(reinterpret_cast<JpegError*>(c->err)->jump, 1); }
// Replaces the default handler, which prints messages to stderr.
void jpeg_silent(j_common_ptr) {}

// jpeg_std_error fills the whole table, so the two overrides have to follow it. Callers run this
// before creating the codec object, since creation can already report an error.
void jpeg_install_errors(jpeg_common_struct& c, JpegError& err) {
  c.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpeg_fail;
  err.mgr.output_message = jpeg_silent;
}

// The library state lives with the caller so that nothing local to the
// function that calls setjmp changes between the jump's setting and taking.
struct JpegDecoder {
  jpeg_decompress_struct info;
  JpegError err;
};

// Reads the header into `header`, then, when `out` is given, the pixels as RGB.
bool jpeg_decode(std::string_view bytes, JpegDecoder& d, ImageHeader& header, RgbImage* out) {
  // libjpeg's compress and decompress structs begin with the fields of jpeg_common_struct, which
  // is what lets both use this helper through a cast.
  jpeg_install_errors(*reinterpret_cast<jpeg_common_struct*>(&d.info), d.err);
  // Errors in the libjpeg calls below arrive here as a nonzero return. The jump runs no
  // destructors, so the code after this point keeps no owning locals; the pixel buffer belongs to
  // the caller.
  if (setjmp(d.err.jump)) {
    jpeg_destroy_decompress(&d.info);
    return false;
  }
  jpeg_create_decompress(&d.info);
  d.info.mem->max_memory_to_use = kMaxDecodedImageBytes;  // progressive files buffer every coefficient
  jpeg_mem_src(&d.info, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  jpeg_read_header(&d.info, TRUE);
  header = {ImageFormat::Jpeg, d.info.image_width, d.info.image_height};
  if (out) {
    // Has to be set between reading the header and starting. It makes rows three bytes per pixel
    // for grey images too, matching the buffer size below.
    d.info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&d.info);
    out->width = d.info.output_width;
    out->height = d.info.output_height;
    out->rgb.resize(size_t{out->width} * out->height * 3);
    while (d.info.output_scanline < d.info.output_height) {
      // The library advances output_scanline as rows are read, so it serves both as row index and
      // as loop condition.
      JSAMPROW row = &out->rgb[size_t{d.info.output_scanline} * out->width * 3];
      jpeg_read_scanlines(&d.info, &row, 1);
    }
    jpeg_finish_decompress(&d.info);
  }
  jpeg_destroy_decompress(&d.info);
  return true;
}

std::optional<ImageHeader> jpeg_header(std::string_view bytes) {
  JpegDecoder d;
  ImageHeader h{};
  return jpeg_decode(bytes, d, h, nullptr) ? std::optional(h) : std::nullopt;
}

std::optional<RgbImage> jpeg_pixels(std::string_view bytes) {
  JpegDecoder d;
  ImageHeader h{};
  RgbImage out;
  return jpeg_decode(bytes, d, h, &out) ? std::optional(std::move(out)) : std::nullopt;
}

std::optional<ImageHeader> png_header(std::string_view bytes) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&img, bytes.data(), bytes.size())) return std::nullopt;
  // Ends the read after the header. This releases the library's internal state, while the width
  // and height in `img` stay readable.
  png_image_free(&img);
  return ImageHeader{ImageFormat::Png, img.width, img.height};
}

std::optional<RgbImage> png_pixels(std::string_view bytes) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&img, bytes.data(), bytes.size())) return std::nullopt;
  // Read as RGBA and drop the alpha byte: transparent pixels keep their own
  // colour rather than being composited onto some background.
  img.format = PNG_FORMAT_RGBA;
  // Starts with four bytes per pixel to receive RGBA, so the buffer does not have the RgbImage
  // layout until it is packed and shrunk below.
  RgbImage out{img.width, img.height, std::vector<uint8_t>(size_t{img.width} * img.height * 4)};
  if (!png_image_finish_read(&img, nullptr, out.rgb.data(), 0, nullptr)) {
    png_image_free(&img);
    return std::nullopt;
  }
  const size_t pixels = size_t{img.width} * img.height;
  // Packs in place from the front. Pixel 1 moves from bytes 4-6 to bytes 3-5, an overlap that
  // needs memmove, and a destination never reaches a pixel still to be moved.
  for (size_t i = 0; i < pixels; ++i) std::memmove(&out.rgb[i * 3], &out.rgb[i * 4], 3);
  out.rgb.resize(pixels * 3);
  out.rgb.shrink_to_fit();
  return out;
}

std::optional<ImageHeader> webp_header(std::string_view bytes) {
  int w = 0, h = 0;
  if (!WebPGetInfo(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &w, &h)) return std::nullopt;
  return ImageHeader{ImageFormat::Webp, static_cast<uint32_t>(w), static_cast<uint32_t>(h)};
}

std::optional<RgbImage> webp_pixels(std::string_view bytes) {
  auto h = webp_header(bytes);
  if (!h) return std::nullopt;
  RgbImage out{h->width, h->height, std::vector<uint8_t>(size_t{h->width} * h->height * 3)};
  if (!WebPDecodeRGBInto(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out.rgb.data(),
                         out.rgb.size(), static_cast<int>(h->width * 3)))
    return std::nullopt;
  return out;
}

std::optional<RgbImage> decode_pixels(ImageFormat format, std::string_view bytes) {
  switch (format) {
    case ImageFormat::Jpeg: return jpeg_pixels(bytes);
    case ImageFormat::Png: return png_pixels(bytes);
    case ImageFormat::Webp: return webp_pixels(bytes);
  }
  return std::nullopt;
}

// ---- Resampling and encoding ----------------------------------------------

// Calls `add(source index, weight)` for every source sample that target sample
// `i` covers when `src` samples are stretched over `dst`; the weights sum to 1.
template <class Add>
void for_each_covered(uint32_t i, uint32_t src, uint32_t dst, Add&& add) {
  // Stretching 3 samples over 2 gives scale 1.5: target 0 covers 0 to 1.5 and takes sample 0 with
  // weight 1 / 1.5 = 0.667 and sample 1 with 0.5 / 1.5 = 0.333. Enlarging 2 to 4 gives scale 0.5:
  // target 1 covers 0.5 to 1 and takes sample 0 with weight 1.
  const double scale = static_cast<double>(src) / dst;
  const double lo = i * scale, hi = (i + 1) * scale;
  // Capped because rounding can put `hi` just above `src`, and the ceiling would then include a
  // sample past the end.
  const auto last = std::min<uint32_t>(src, static_cast<uint32_t>(std::ceil(hi)));
  for (auto s = static_cast<uint32_t>(lo); s < last; ++s) {
    const double overlap = std::min<double>(hi, s + 1) - std::max<double>(lo, s);
    if (overlap > 0) add(s, overlap / scale);
  }
}

// Area-averaging resize: each target pixel is the mean of the source area it covers.
RgbImage resample(const RgbImage& src, uint32_t width, uint32_t height) {
  // Resizing widths first and heights second avoids visiting the full source rectangle for each
  // target pixel. Floats carry the fractions between the passes, so rounding to bytes happens
  // once, at the end.
  std::vector<float> rows(size_t{width} * src.height * 3);  // widths done, heights not yet
  for (uint32_t y = 0; y < src.height; ++y)
    for (uint32_t x = 0; x < width; ++x)
      for_each_covered(x, src.width, width, [&](uint32_t sx, double w) {
        for (int c = 0; c < 3; ++c)
          rows[(size_t{y} * width + x) * 3 + c] += static_cast<float>(w * src.rgb[(size_t{y} * src.width + sx) * 3 + c]);
      });

  RgbImage out{width, height, std::vector<uint8_t>(size_t{width} * height * 3)};
  std::vector<float> acc(size_t{width} * 3);
  for (uint32_t y = 0; y < height; ++y) {
    // The accumulator is shared by the target rows and would otherwise carry over the previous
    // row's sums.
    std::fill(acc.begin(), acc.end(), 0.0f);
    for_each_covered(y, src.height, height, [&](uint32_t sy, double w) {
      for (size_t k = 0; k < acc.size(); ++k) acc[k] += static_cast<float>(w * rows[size_t{sy} * width * 3 + k]);
    });
    for (size_t k = 0; k < acc.size(); ++k)
      out.rgb[size_t{y} * width * 3 + k] = static_cast<uint8_t>(std::clamp(std::lround(acc[k]), 0l, 255l));
  }
  return out;
}

struct JpegEncoder {
  jpeg_compress_struct info;
  JpegError err;
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  // jpeg_mem_dest allocates the buffer with malloc and leaves freeing it to the caller. Views of
  // it are valid only while this object lives.
  ~JpegEncoder() { std::free(buf); }
};

// Baseline JPEG, quality 75, every component at full resolution.
bool jpeg_encode(const RgbImage& img, JpegEncoder& e) {
  jpeg_install_errors(*reinterpret_cast<jpeg_common_struct*>(&e.info), e.err);
  if (setjmp(e.err.jump)) {
    jpeg_destroy_compress(&e.info);
    return false;
  }
  jpeg_create_compress(&e.info);
  jpeg_mem_dest(&e.info, &e.buf, &e.size);
  e.info.image_width = img.width;
  e.info.image_height = img.height;
  e.info.input_components = 3;
  e.info.in_color_space = JCS_RGB;
  // The defaults depend on in_color_space, so that is set first. They also choose subsampled
  // chroma, which the loop over the components undoes.
  jpeg_set_defaults(&e.info);
  jpeg_set_quality(&e.info, 75, TRUE);
  for (int c = 0; c < e.info.num_components; ++c) {
    e.info.comp_info[c].h_samp_factor = 1;
    e.info.comp_info[c].v_samp_factor = 1;
  }
  jpeg_start_compress(&e.info, TRUE);
  while (e.info.next_scanline < e.info.image_height) {
    // The library's row type is not const, but the compressor just reads the row.
    auto row = const_cast<JSAMPROW>(&img.rgb[size_t{e.info.next_scanline} * img.width * 3]);
    jpeg_write_scanlines(&e.info, &row, 1);
  }
  // Writes out the remaining data and stores the final buffer and length in `e`; destroying the
  // codec object afterwards does not free that buffer.
  jpeg_finish_compress(&e.info);
  jpeg_destroy_compress(&e.info);
  return true;
}

std::optional<std::string> read_image_file(const fs::path& path) {
  FileDescriptor in{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (in.fd < 0) return std::nullopt;
  std::string bytes;
  // The size is tested before appending, so `bytes` never exceeds the limit, and the returned
  // error makes read_chunks stop early.
  auto read = read_chunks(in.fd, [&](std::string_view chunk) -> Status {
    // No image whose file is this large decodes within the limit.
    if (bytes.size() + chunk.size() > kMaxDecodedImageBytes) return app_err_io("image file too large");
    bytes.append(chunk);
    return {};
  });
  return read.ok() ? std::optional(std::move(bytes)) : std::nullopt;
}

}  // namespace

std::optional<ImageHeader> probe_image(std::string_view bytes) {
  auto starts = [&](std::string_view magic, size_t at = 0) { return bytes.substr(at, magic.size()) == magic; };
  if (starts("\xFF\xD8\xFF")) return jpeg_header(bytes);
  if (starts("\x89PNG\r\n\x1A\n")) return png_header(bytes);
  if (starts("RIFF") && starts("WEBP", 8)) return webp_header(bytes);
  return std::nullopt;
}

std::pair<uint32_t, uint32_t> thumbnail_size(uint32_t width, uint32_t height) {
  // The smaller factor wins, so both sides fit: 1920 x 1080 gives 512 / 1920 = 0.267 and thus 512
  // x 288, while 100 x 50 grows to 512 x 256. Neither side may be 0; media_make_thumbnail rules
  // that out beforehand.
  const double factor = std::min(static_cast<double>(kThumbnailSide) / width,
                                 static_cast<double>(kThumbnailSide) / height);
  // A very flat image would round to 0: 10000 x 5 has factor 0.0512 and height 0.256, which is
  // raised to 1.
  auto side = [&](uint32_t s) { return std::max<uint32_t>(1, static_cast<uint32_t>(std::lround(s * factor))); };
  return {side(width), side(height)};
}

std::optional<std::string> media_make_thumbnail(const fs::path& media_dir, std::string_view rel_path) {
  auto path = resolve_media_path(media_dir, rel_path);
  if (!path) return std::nullopt;
  auto bytes = read_image_file(*path);
  if (!bytes) return std::nullopt;
  auto header = probe_image(*bytes);
  // Tested on the header, before the decoders allocate pixel buffers of that size. 12000 x 12000
  // needs 576,000,000 bytes, over the limit of 536,870,912, and is turned down.
  if (!header || header->width == 0 || header->height == 0 || decoded_bytes(*header) > kMaxDecodedImageBytes)
    return std::nullopt;
  auto image = decode_pixels(header->format, *bytes);
  if (!image) return std::nullopt;

  const auto [width, height] = thumbnail_size(image->width, image->height);
  JpegEncoder encoder;
  if (!jpeg_encode(resample(*image, width, height), encoder)) return std::nullopt;
  auto stored = media_store_bytes(media_dir, "thumbs", "jpg",
                                  std::string_view(reinterpret_cast<char*>(encoder.buf), encoder.size));
  if (!stored) return std::nullopt;
  return stored->rel_path;
}

}  // namespace vistora
