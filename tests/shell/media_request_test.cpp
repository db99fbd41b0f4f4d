/*
 * Checks how request paths and headers are turned into a file, an asset key, a byte range or a
 * content type. A media path starts with the token and must lead to a regular file inside the
 * media folder; a bundle path starts with /app/ and the token, and yields a key instead of a file.
 * The functions are called directly, without a server, and the media tests use real files and
 * symbolic links in a temporary folder.
 */
#include "shell/media_request.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_dir.hpp"

namespace vistora {
namespace {

namespace fs = std::filesystem;

struct MediaFolder : ::testing::Test {
  TempDir dir;
  // Built from dir, so it must stay declared after it: members are initialised in the order of
  // declaration.
  fs::path media = dir.path() / "media";
  const std::string token = "0123456789abcdef0123456789abcdef";

  // vistora.db and outside/secret.txt really exist, so refusing them shows the folder's boundary
  // at work and not a missing file. Two links lead out of the folder, one to a directory and one
  // to a file; the third stays inside.
  void SetUp() override {
    fs::create_directories(media / "p1" / "takes");
    fs::create_directories(dir.path() / "outside");
    std::ofstream(dir.path() / "vistora.db") << "db";
    std::ofstream(dir.path() / "outside" / "secret.txt") << "secret";
    std::ofstream(media / "p1" / "takes" / "镜头 01.mp4") << "video";
    std::ofstream(media / "p1" / "a.png") << "png";
    fs::create_symlink(dir.path() / "outside", media / "escape");
    fs::create_symlink(dir.path() / "vistora.db", media / "db-link");
    fs::create_symlink(media / "p1" / "a.png", media / "inner-link.png");
  }
  // Puts the right token in front, so the outcome depends on rest alone, which is passed on still
  // percent-encoded.
  std::optional<fs::path> file(const std::string& rest) { return media_file_for(media, token, "/" + token + "/" + rest); }
};

TEST_F(MediaFolder, ServesRegularFilesBelowTheFolder) {
  struct Row {
    const char* rest;
    fs::path expected;
  } rows[] = {
      {"p1/a.png", "p1/a.png"},
      {"p1/takes/%E9%95%9C%E5%A4%B4%2001.mp4", "p1/takes/镜头 01.mp4"},
      {"p1/./a.png", "p1/a.png"},
      {"inner-link.png", "p1/a.png"},
  };
  for (const auto& r : rows) {
    auto f = file(r.rest);
    ASSERT_TRUE(f) << r.rest;
    // canonical resolves links, so the function must return the target itself: inner-link.png
    // comes back as the path of p1/a.png.
    EXPECT_EQ(*f, fs::canonical(media / r.expected)) << r.rest;
  }
}

TEST_F(MediaFolder, RefusesEverythingElse) {
  // The climbing paths use .. both plainly and encoded: %2e is a dot, %2f a slash, %5c a
  // backslash. Others go through links that leave the folder, give absolute paths, or name a
  // directory, a missing file or a name with an encoded NUL byte.
  for (const char* rest : {"../vistora.db", "%2e%2e/vistora.db", "%2E%2E%2Fvistora.db", "p1/../../vistora.db",
                           "p1/..%2f..%2fvistora.db", "..%5cvistora.db", "escape/secret.txt", "db-link",
                           "%2Fetc%2Fpasswd", "/etc/passwd", "p1", "p1/", "", "p1/missing.mp4", "p1/a.png%00.mp4"})
    EXPECT_FALSE(file(rest)) << rest;
}

TEST_F(MediaFolder, RefusesAWrongOrMissingToken) {
  EXPECT_FALSE(media_file_for(media, token, "/ffffffffffffffffffffffffffffffff/p1/a.png"));
  EXPECT_FALSE(media_file_for(media, token, "/p1/a.png"));
  // A slash must end the token; here it runs straight into p1.
  EXPECT_FALSE(media_file_for(media, token, "/" + token + "p1/a.png"));
  EXPECT_FALSE(media_file_for(media, "", "//p1/a.png"));
}

TEST(BundleFiles, AreTheBuildsAssetsUnderTheirOwnPrefix) {
  const std::string token = "0123456789abcdef0123456789abcdef";
  // The key keeps its leading slash and is percent-decoded, so %20 becomes a space. The right
  // token is not enough: index.html lies outside /assets/ and gives no key.
  struct Case {
    std::string path;
    std::optional<std::string> key;
  } cases[] = {
      {"/app/" + token + "/assets/ort-wasm-simd-threaded-x1.wasm", "/assets/ort-wasm-simd-threaded-x1.wasm"},
      {"/app/" + token + "/assets/u2netp%20a.onnx", "/assets/u2netp a.onnx"},
      {"/app/" + token + "/index.html", std::nullopt},
      {"/app/" + token + "/assets/", std::nullopt},
      {"/app/" + token + "/assets", std::nullopt},
      {"/app/ffffffffffffffffffffffffffffffff/assets/a.js", std::nullopt},
      {"/" + token + "/assets/a.js", std::nullopt},  // a media address
      {"/app/" + token + "assets/a.js", std::nullopt},
      {"/app//assets/a.js", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(bundle_key_for(token, c.path), c.key) << c.path;
  EXPECT_FALSE(bundle_key_for("", "/app//assets/a.js"));
}

// A well-formed range that starts at or past the end is Unsatisfiable, while a reversed, listed or
// malformed one is ignored and gets Whole. The number 18446744073709551616 is 2^64, one too large
// for uint64_t, and must not wrap round to 0 and pass as a valid start.
TEST(MediaRanges, AnswerOneRangeAndIgnoreWhatTheyCannotUse) {
  using K = RangeAnswer::Kind;
  // first and last are both inclusive. For 100 bytes, 90-500 is cut to 90 to 99, and the suffix
  // -10 counts back from the end, 100 - 10 = 90, to give the same part.
  struct Row {
    const char* header;
    uint64_t size;
    K kind;
    uint64_t first, last;
  } rows[] = {
      {"", 100, K::Whole, 0, 0},
      {"bytes=0-99", 100, K::Part, 0, 99},
      {"bytes=0-", 100, K::Part, 0, 99},
      {"bytes=10-19", 100, K::Part, 10, 19},
      {"bytes=90-500", 100, K::Part, 90, 99},
      {"bytes=-10", 100, K::Part, 90, 99},
      {"bytes=-500", 100, K::Part, 0, 99},
      {"bytes=100-", 100, K::Unsatisfiable, 0, 0},
      {"bytes=0-", 0, K::Unsatisfiable, 0, 0},
      {"bytes=20-10", 100, K::Whole, 0, 0},
      {"bytes=0-1,5-6", 100, K::Whole, 0, 0},
      {"bytes=a-b", 100, K::Whole, 0, 0},
      {"bytes=-0", 100, K::Whole, 0, 0},
      {"items=0-1", 100, K::Whole, 0, 0},
      // Malformed numbers get the whole file, never some other part of it.
      {"bytes= 0-1", 100, K::Whole, 0, 0},
      {"bytes=+1-2", 100, K::Whole, 0, 0},
      {"bytes=1-+2", 100, K::Whole, 0, 0},
      {"bytes=1- 2", 100, K::Whole, 0, 0},
      {"bytes=0x1-2", 100, K::Whole, 0, 0},
      {"bytes=--5", 100, K::Whole, 0, 0},
      {"bytes=-+5", 100, K::Whole, 0, 0},
      {"bytes=-", 100, K::Whole, 0, 0},
      {"bytes=18446744073709551616-", 100, K::Whole, 0, 0},
  };
  for (const auto& r : rows) {
    RangeAnswer a = answer_range(r.header, r.size);
    EXPECT_EQ(a.kind, r.kind) << r.header;
    // Only a Part carries bounds worth comparing; the zeros in the other rows are not checked.
    if (r.kind == K::Part) {
      EXPECT_EQ(a.range.first, r.first) << r.header;
      EXPECT_EQ(a.range.last, r.last) << r.header;
    }
  }
}

TEST(MediaTypes, ComeFromTheExtension) {
  // The extension is matched without regard to case, and one without a known type gets
  // application/octet-stream.
  EXPECT_EQ(media_content_type("a/b.MP4"), "video/mp4");
  EXPECT_EQ(media_content_type("x.webp"), "image/webp");
  EXPECT_EQ(media_content_type("vistora.db"), "application/octet-stream");
}

TEST(MediaTokens, AreFreshEachTime) {
  // Two calls in a row must differ; 32 characters is also the length of the token in the path
  // tests.
  std::string a = new_media_token(), b = new_media_token();
  EXPECT_EQ(a.size(), 32u);
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace vistora
