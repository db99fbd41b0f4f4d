/*
 * Checks storing media files and making thumbnails by doing both in temporary folders and reading
 * the results back from disk. Storing is tried with whole byte strings, with source files and
 * through a writer that takes pieces; in these tests the bytes sit in a ".part" file until finish
 * renames it, so has_part_file is the shared test for leftovers. The thumbnail tests write a
 * generated picture into the media folder, ask for its thumbnail and decode the resulting JPEG to
 * compare sizes and colours. FileSizeCap changes a limit of the whole process, so it must live
 * only around the call that is meant to fail.
 */
#include "services/media_store.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <fstream>
#include <regex>

#include "core/hashing.hpp"
#include "support/files.hpp"
#include "support/run_process.hpp"
#include "support/temp_dir.hpp"
#include "support/test_images.hpp"

namespace vistora {
namespace {

// Matches a lower-case version 7 UUID: the third group starts with the version digit 7 and the
// fourth with 8, 9, a or b, the variant bits.
const std::string kUuid = "[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}";

// Asks the system program for the digest, so the stored value is compared with one computed
// outside this process. The output starts with 64 hex digits, followed by the file name, which is
// cut off.
std::string sha256sum(const fs::path& file) {
  auto r = run_process({"/usr/bin/sha256sum", file.string()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return r.out.substr(0, 64);
}

std::string read_all(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Gives an empty list for a folder that does not exist, where the iterator would throw. Tests can
// therefore ask about a folder that was perhaps never made. Directories are left out, so an empty
// result does not prove that no folders were created.
std::vector<fs::path> files_under(const fs::path& dir) {
  std::vector<fs::path> out;
  if (!fs::exists(dir)) return out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (!e.is_directory()) out.push_back(e.path());
  return out;
}

bool has_part_file(const fs::path& dir) {
  for (const auto& f : files_under(dir))
    if (f.extension() == ".part") return true;
  return false;
}

// Pseudo-random bytes spanning several read chunks.
std::string sample_bytes(size_t n) {
  std::string out(n, '\0');
  uint32_t x = 12345;
  // Unsigned arithmetic wraps, so the sequence is the same on every run. The shift takes bits 16
  // to 23 of the state, since the low bits of such a generator repeat after short periods.
  for (auto& c : out) c = static_cast<char>((x = x * 1103515245 + 12345) >> 16);
  return out;
}

TEST(MediaStore, StoresBytesUnderANewNameInTheGivenFolder) {
  TempDir media;
  auto stored = media_store_bytes(media.path(), "p1/voices", "mp3", "not really audio");
  ASSERT_TRUE(stored.ok()) << stored.error().detail;
  EXPECT_TRUE(std::regex_match(stored->rel_path, std::regex("p1/voices/" + kUuid + "\\.mp3")));
  const fs::path file = media.path() / stored->rel_path;
  EXPECT_EQ(read_all(file), "not really audio");
  EXPECT_EQ(stored->sha256, sha256sum(file));
  EXPECT_FALSE(has_part_file(media.path()));
}

TEST(MediaStore, EmptyBytesHaveTheDigestOfEmptyInput) {
  TempDir media;
  auto stored = media_store_bytes(media.path(), "p1/voices", "mp3", "");
  ASSERT_TRUE(stored.ok());
  // This is the well-known SHA-256 of zero bytes; an empty input is stored like any other and is
  // not an error.
  EXPECT_EQ(stored->sha256, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

// Equal content must not be merged into one file: the digests agree while the paths differ, so
// removing one stored file cannot take away the other.
TEST(MediaStore, EveryStoreGetsItsOwnFile) {
  TempDir media;
  auto a = media_store_bytes(media.path(), "p1/upload", "bin", "same");
  auto b = media_store_bytes(media.path(), "p1/upload", "bin", "same");
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_NE(a->rel_path, b->rel_path);
  EXPECT_EQ(a->sha256, b->sha256);
}

TEST(MediaStore, StoresAFileAcrossManyChunks) {
  TempDir media, src;
  write_file(src.path() / "Clip.MOV", sample_bytes(300'000));
  auto stored = media_store_file(media.path(), "p1/upload", src.path() / "Clip.MOV");
  ASSERT_TRUE(stored.ok()) << stored.error().detail;
  // The upper-case ".MOV" of the source must come out in lower case, while nothing else of the
  // source name survives in the stored one.
  EXPECT_TRUE(std::regex_match(stored->rel_path, std::regex("p1/upload/" + kUuid + "\\.mov")));
  EXPECT_EQ(read_all(media.path() / stored->rel_path), read_all(src.path() / "Clip.MOV"));
  EXPECT_EQ(stored->sha256, sha256sum(src.path() / "Clip.MOV"));
  EXPECT_FALSE(has_part_file(media.path()));
}

TEST(MediaStore, FileWithoutExtensionIsStoredAsBin) {
  TempDir media, src;
  write_file(src.path() / "README", "read me");
  auto stored = media_store_file(media.path(), "p1/upload", src.path() / "README");
  ASSERT_TRUE(stored.ok());
  EXPECT_TRUE(stored->rel_path.ends_with(".bin"));
}

// Follows the rules of std::filesystem for extensions: a name whose only dot comes first, such as
// ".bashrc", has none, while "..x" has ".x". A missing or empty extension, or one that is not
// valid UTF-8, becomes "bin". Only the last extension counts, so "a.tar.GZ" gives "gz".
TEST(MediaStore, ExtensionOfASourceName) {
  const struct {
    const char* name;
    const char* ext;
  } cases[] = {
      {"Clip.MOV", "mov"}, {"README", "bin"},   {".bashrc", "bin"}, {"a.tar.GZ", "gz"},
      {"name.", "bin"},    {"..x", "x"},        {"take.mp4", "mp4"}, {"bad.\xff\xfe", "bin"},
  };
  for (const auto& c : cases) EXPECT_EQ(media_extension_of(fs::path("/in") / c.name), c.ext) << c.name;
}

TEST(MediaStore, RefusesFoldersThatLeaveTheMediaFolderAndOddExtensions) {
  TempDir media;
  const struct {
    const char* folder;
    const char* ext;
  } cases[] = {
      {"../outside", "mp3"}, {"/etc", "mp3"}, {"a/../../x", "mp3"}, {"", "mp3"},
      {"p1\\..\\..", "mp3"}, {"p1/voices", "x/../../y"}, {"p1/voices", ""},
  };
  for (const auto& c : cases) {
    // The media folder is one level below the temporary folder, so a file stored under
    // "../outside" or "a/../../x" would land where the check after the loop still finds it.
    auto stored = media_store_bytes(media.path() / "media", c.folder, c.ext, "x");
    ASSERT_FALSE(stored.ok()) << c.folder << " " << c.ext;
    EXPECT_EQ(stored.error().code, code::PARAM) << c.folder << " " << c.ext;
  }
  EXPECT_TRUE(files_under(media.path()).empty());
}

TEST(MediaStore, MissingSourceIsAnIoErrorWithTheSystemText) {
  TempDir media;
  auto stored = media_store_file(media.path(), "p1/upload", media.path() / "nope.mp4");
  ASSERT_FALSE(stored.ok());
  EXPECT_EQ(stored.error().to_json(), app_err_io("No such file or directory").to_json());
  // A source that cannot be opened must be noticed before the target folder is made, otherwise
  // failed imports would leave empty project folders behind.
  EXPECT_FALSE(fs::exists(media.path() / "p1"));
}

TEST(MediaWriter, FileAppearsUnderItsNameOnlyWhenFinished) {
  TempDir media;
  auto writer = MediaWriter::open(media.path(), "p1/episodes/e/shots/s/takes", "mp4");
  ASSERT_TRUE(writer.ok()) << writer.error().detail;
  const fs::path final_path = media.path() / writer->rel_path();
  const std::string bytes = sample_bytes(200'000);
  // Writes pieces of 70'000, 70'000 and 60'000 bytes; substr shortens the last one by itself. The
  // digest checked below must therefore be carried across several writes.
  for (size_t at = 0; at < bytes.size(); at += 70'000)
    ASSERT_TRUE(writer->write(std::string_view(bytes).substr(at, 70'000)).ok());
  // Until finish has run, a reader looking for the final name must find nothing, so it can never
  // open a half-written file.
  EXPECT_FALSE(fs::exists(final_path));
  EXPECT_TRUE(has_part_file(media.path()));

  auto stored = writer->finish();
  ASSERT_TRUE(stored.ok()) << stored.error().detail;
  EXPECT_EQ(stored->rel_path, writer->rel_path());
  EXPECT_EQ(stored->sha256, sha256_hex(bytes));
  EXPECT_EQ(read_all(final_path), bytes);
  EXPECT_FALSE(has_part_file(media.path()));
  // A finished writer refuses more bytes with an error, because the digest and the file have
  // already been handed out.
  EXPECT_EQ(writer->write("more").error().code, code::IO);
}

// The inner block ends the writer's life without finish, and its destruction must remove the part
// file. Folders may stay, as files_under does not list them.
TEST(MediaWriter, DroppedUnfinishedLeavesNothing) {
  TempDir media;
  {
    auto writer = MediaWriter::open(media.path(), "p1/voices", "mp3");
    ASSERT_TRUE(writer.ok());
    ASSERT_TRUE(writer->write("half a download").ok());
  }
  EXPECT_TRUE(files_under(media.path()).empty());
}

TEST(MediaWriter, FailedRenameRemovesThePartFile) {
  TempDir media;
  auto writer = MediaWriter::open(media.path(), "p1/voices", "mp3");
  ASSERT_TRUE(writer.ok());
  // A non-empty folder squatting on the final name makes the rename fail.
  write_file(media.path() / writer->rel_path() / "occupant", "x");
  ASSERT_TRUE(writer->write("audio").ok());
  auto stored = writer->finish();
  ASSERT_FALSE(stored.ok());
  EXPECT_EQ(stored.error().code, code::IO);
  // The failure comes at the last step, when all bytes are already written, so the cleanup has to
  // cover the rename as well as the writes.
  EXPECT_FALSE(has_part_file(media.path()));
}

// Caps the size of files this process may write, as a full disk would.
class FileSizeCap {
 public:
  // Ignores SIGXFSZ before lowering the limit, since by default that signal ends the process on a
  // write past it; when it is ignored the write fails with EFBIG instead. Only the soft limit
  // changes, because an unprivileged process could not raise a lowered hard limit again.
  explicit FileSizeCap(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit capped = saved_;
    capped.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &capped);
  }
  // Lifts the limit first and restores the signal handler second, so there is no moment in which
  // an oversized write could kill the test program.
  ~FileSizeCap() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit saved_{};
  void (*old_handler_)(int) = nullptr;
};

TEST(MediaWriter, FailedWriteIsAnIoErrorAndRemovesThePartFile) {
  TempDir media;
  // Declared outside the block so that the result outlives the cap; the placeholder error is
  // overwritten by the call.
  Result<StoredMedia> stored = app_err_io("not run");
  {
    // The cap covers every file the process writes, perhaps the test log too, so it ends before
    // the first assertion prints. With 1024 bytes allowed, the 4096 bytes cannot be written in
    // full.
    FileSizeCap cap(1024);
    stored = media_store_bytes(media.path(), "p1/voices", "mp3", sample_bytes(4096));
  }
  ASSERT_FALSE(stored.ok());
  EXPECT_EQ(stored.error().to_json(), app_err_io("File too large").to_json());
  EXPECT_TRUE(files_under(media.path()).empty());
}

// ---- Thumbnails --------------------------------------------------------------

struct Fitting {
  // A source size and the thumbnail size expected for it.
  uint32_t width, height, thumb_width, thumb_height;
};

// The longer side becomes 512 and the other follows in proportion, also when that means enlarging:
// 4000x3000 gives 512x384, and 3x2 gives 512x341 from 341.33. A side never drops to 0: for 5000x3
// the height works out at 0.31 and is raised to 1.
TEST(Thumbnail, SizeFitsInto512KeepingTheAspectRatio) {
  const Fitting cases[] = {
      {100, 50, 512, 256}, {4000, 3000, 512, 384}, {1, 1000, 1, 512}, {512, 512, 512, 512},
      {3, 2, 512, 341},    {1000, 1, 512, 1},      {1, 1, 512, 512},  {5000, 3, 512, 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(thumbnail_size(c.width, c.height), std::make_pair(c.thumb_width, c.thumb_height))
        << c.width << "x" << c.height;
}

const fs::path kSourceFolder = "p1/assets/a1/gen";

// Writes the bytes as a source picture, makes its thumbnail and decodes it. Gives nothing only
// when no thumbnail was made; a wrongly shaped thumbnail path is reported as a failure but
// decoding still goes on.
std::optional<DecodedJpeg> thumbnail_of(const fs::path& media_dir, const std::string& name,
                                        const std::string& bytes) {
  write_file(media_dir / kSourceFolder / name, bytes);
  auto thumb = media_make_thumbnail(media_dir, (kSourceFolder / name).string());
  if (!thumb) return std::nullopt;
  EXPECT_TRUE(std::regex_match(*thumb, std::regex("thumbs/" + kUuid + "\\.jpg"))) << *thumb;
  return read_jpeg(media_dir / *thumb);
}

void expect_colour_near(const DecodedJpeg& jpeg, Rgba want) {
  // Index of the red byte of the middle pixel, at three bytes a pixel: for 512x256 it is (128 *
  // 512 + 256) * 3 = 197376. The tolerance of 8 below allows for the loss in JPEG coding.
  const size_t centre = (size_t{jpeg.height / 2} * jpeg.width + jpeg.width / 2) * 3;
  EXPECT_NEAR(jpeg.rgb[centre], want.r, 8);
  EXPECT_NEAR(jpeg.rgb[centre + 1], want.g, 8);
  EXPECT_NEAR(jpeg.rgb[centre + 2], want.b, 8);
}

TEST(Thumbnail, EachFormatBecomesAFullChromaRgbJpegOfTheFittedSize) {
  const Rgba colour{200, 40, 60};
  const struct {
    const char* name;
    std::string (*make)(uint32_t, uint32_t, Rgba);
    Fitting size;
  } cases[] = {
      {"wide.png", png_bytes, {100, 50, 512, 256}},
      {"photo.jpg", jpeg_bytes, {4000, 3000, 512, 384}},
      {"strip.webp", webp_bytes, {1, 1000, 1, 512}},
  };
  for (const auto& c : cases) {
    TempDir media;
    auto jpeg = thumbnail_of(media.path(), c.name, c.make(c.size.width, c.size.height, colour));
    ASSERT_TRUE(jpeg) << c.name;
    EXPECT_EQ(jpeg->width, c.size.thumb_width) << c.name;
    EXPECT_EQ(jpeg->height, c.size.thumb_height) << c.name;
    EXPECT_EQ(jpeg->components, 3) << c.name;
    EXPECT_TRUE(jpeg->full_chroma) << c.name;
    expect_colour_near(*jpeg, colour);
    EXPECT_FALSE(has_part_file(media.path()));
  }
}

TEST(Thumbnail, TransparencyIsDroppedNotComposited) {
  TempDir media;
  // Fully transparent, yet with a colour of its own. Blending it over black or white would lose
  // the blue, so finding 10, 20, 230 shows that alpha was simply left out.
  const Rgba clear_blue{10, 20, 230, 0};
  auto jpeg = thumbnail_of(media.path(), "ghost.png", png_bytes(64, 64, clear_blue));
  ASSERT_TRUE(jpeg);
  EXPECT_EQ(jpeg->components, 3);
  expect_colour_near(*jpeg, clear_blue);
}

// RGBA pixels where `grey(x, y)` gives each pixel's level.
template <class Grey>
std::vector<uint8_t> grey_pixels(uint32_t width, uint32_t height, Grey grey) {
  std::vector<uint8_t> out;
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      const uint8_t v = grey(x, y);
      out.insert(out.end(), {v, v, v, 255});
    }
  return out;
}

TEST(Thumbnail, ShrinkingAveragesTheCoveredPixels) {
  TempDir media;
  // Halving 1024 to 512 makes each thumbnail pixel cover a 2x2 block with two white and two black
  // pixels, which average to 127.5. Picking single pixels would give 0 or 255 instead.
  auto checkerboard = grey_pixels(1024, 1024, [](uint32_t x, uint32_t y) { return (x + y) % 2 ? 255 : 0; });
  auto jpeg = thumbnail_of(media.path(), "checker.png", png_from_pixels(1024, 1024, checkerboard));
  ASSERT_TRUE(jpeg);
  for (size_t i : {size_t{0}, jpeg->rgb.size() / 2, jpeg->rgb.size() - 1}) EXPECT_NEAR(jpeg->rgb[i], 128, 4);
}

TEST(Thumbnail, EnlargingKeepsEachSourcePixelItsOwnArea) {
  TempDir media;
  auto halves = grey_pixels(2, 1, [](uint32_t x, uint32_t) { return x ? 255 : 0; });
  auto jpeg = thumbnail_of(media.path(), "halves.png", png_from_pixels(2, 1, halves));
  ASSERT_TRUE(jpeg);
  ASSERT_EQ(jpeg->width, 512u);
  // Start of the middle row in bytes. The two source pixels fill columns 0 to 255 and 256 to 511,
  // so columns 100 and 400 lie well inside each half, away from the edge that JPEG coding blurs.
  const size_t middle_row = size_t{jpeg->height / 2} * jpeg->width * 3;
  EXPECT_NEAR(jpeg->rgb[middle_row + 100 * 3], 0, 8);
  EXPECT_NEAR(jpeg->rgb[middle_row + 400 * 3], 255, 8);
}

TEST(Thumbnail, FormatIsToldByContentNotName) {
  TempDir media;
  auto jpeg = thumbnail_of(media.path(), "misnamed.jpg", png_bytes(20, 10, {0, 255, 0}));
  ASSERT_TRUE(jpeg);
  EXPECT_EQ(jpeg->width, 512u);
  EXPECT_EQ(jpeg->height, 256u);
}

// Covers a format that is not supported, bytes that are no image, and an empty file. The PNG cut
// to 60 bytes keeps its signature and header, 33 bytes together, so it fails only when the pixels
// are decoded. None of them may leave a file in "thumbs".
TEST(Thumbnail, NothingForWhatCannotBeRead) {
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"anim.gif", gif_bytes()},
      {"junk.png", "not an image at all"},
      {"cut.png", png_bytes(40, 40, {1, 2, 3}).substr(0, 60)},
      {"empty.jpg", ""},
  };
  for (const auto& c : cases) {
    TempDir media;
    EXPECT_FALSE(thumbnail_of(media.path(), c.name, c.bytes)) << c.name;
    EXPECT_TRUE(files_under(media.path() / "thumbs").empty()) << c.name;
  }
}

TEST(Thumbnail, NothingForMissingOrEscapingPaths) {
  TempDir media;
  EXPECT_FALSE(media_make_thumbnail(media.path() / "media", "p1/none.png"));
  write_file(media.path() / "outside.png", png_bytes(4, 4, {1, 2, 3}));
  EXPECT_FALSE(media_make_thumbnail(media.path() / "media", "../outside.png"));
}

TEST(Thumbnail, ImageTooLargeToDecodeIsRefusedFromItsHeader) {
  TempDir media;
  // At 40'000 pixels a side there are 1.6 billion pixels, or 4.8 GB at three bytes each, while the
  // compressed file stays small. The limit must therefore look at the header's dimensions and not
  // at the file size.
  const std::string huge = bilevel_png_bytes(40'000);
  auto header = probe_image(huge);
  ASSERT_TRUE(header);
  EXPECT_EQ(header->format, ImageFormat::Png);
  EXPECT_EQ(header->width, 40'000u);
  EXPECT_EQ(header->height, 40'000u);
  // Decoding it would take gigabytes; being refused it returns at once.
  EXPECT_FALSE(thumbnail_of(media.path(), "huge.png", huge));
  EXPECT_TRUE(files_under(media.path() / "thumbs").empty());
}

TEST(Thumbnail, ProbeTellsFormatAndSize) {
  const struct {
    std::string bytes;
    ImageFormat format;
  } cases[] = {
      {png_bytes(7, 3, {}), ImageFormat::Png},
      {jpeg_bytes(7, 3, {}), ImageFormat::Jpeg},
      {webp_bytes(7, 3, {}), ImageFormat::Webp},
  };
  for (const auto& c : cases) {
    auto h = probe_image(c.bytes);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->format, c.format);
    EXPECT_EQ(h->width, 7u);
    EXPECT_EQ(h->height, 3u);
  }
  EXPECT_FALSE(probe_image(gif_bytes()));
}

}  // namespace
}  // namespace vistora
