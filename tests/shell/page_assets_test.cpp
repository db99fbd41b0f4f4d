/*
 * Checks how web assets are looked up, decompressed and answered with their headers, using two
 * tables. One fixture compares the table embedded in the program with the build directory on disk,
 * file by file; the other builds a small table from literal contents, so that lookups, content
 * types and hashes have known answers. Expected script hashes are computed here and compared with
 * the sources parsed back out of the policy header. The last tests read the decompressing stream
 * directly, in several piece sizes and with damaged input.
 */
#include "shell/page_assets.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/hashing.hpp"
#include "shell/app_context.hpp"
#include "support/files.hpp"

namespace vistora {
namespace {

namespace fs = std::filesystem;

std::string brotli(std::string_view bytes) {
  size_t size = BrotliEncoderMaxCompressedSize(bytes.size()) + 16;
  std::string out(size, '\0');
  // `size` goes in as the capacity of `out` and comes back as the number of bytes written, so the
  // resize has to follow this call.
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                        reinterpret_cast<const uint8_t*>(bytes.data()), &size, reinterpret_cast<uint8_t*>(out.data()));
  out.resize(size);
  return out;
}

// Recomputed here with OpenSSL directly, not through the code under test.
std::string sha256_source(const std::string& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  // Encodes the 32 raw digest bytes, not their hex text. The single quotes are part of a CSP hash
  // source.
  return "'sha256-" + base64_encode(std::string_view(reinterpret_cast<char*>(digest), sizeof digest)) + "'";
}

// Keeps empty pieces and gives at least one element, even for an empty string: "a; b" cut at "; "
// gives "a" and "b". `sep` must not be empty, since find would then match at `at` again and again
// without moving on.
std::vector<std::string> split(const std::string& s, const std::string& sep) {
  std::vector<std::string> out;
  size_t at = 0;
  for (size_t next; (next = s.find(sep, at)) != std::string::npos; at = next + sep.size()) out.push_back(s.substr(at, next - at));
  out.push_back(s.substr(at));
  return out;
}

// The policy as (name, sources) pairs, in header order.
std::vector<std::pair<std::string, std::vector<std::string>>> parse_policy(const std::string& header) {
  std::vector<std::pair<std::string, std::vector<std::string>>> out;
  for (const auto& directive : split(header, "; ")) {
    auto words = split(directive, " ");
    // front() is there even for an empty directive, because split gives at least one piece. A
    // directive without sources gets an empty list.
    out.push_back({words.front(), {words.begin() + 1, words.end()}});
  }
  return out;
}

// Everything left to read, in pieces of `piece` bytes; nothing when a read fails.
std::optional<std::string> read_all(AssetStream& stream, size_t piece = 8192) {
  std::string out;
  std::string buffer(piece, '\0');
  while (true) {
    auto n = stream.read(buffer);
    // No value means the read failed, while a count of 0 means the end. Pieces read before a
    // failure are dropped, so a damaged stream cannot pass for a shorter one.
    if (!n) return std::nullopt;
    if (*n == 0) return out;
    EXPECT_LE(*n, piece);
    // Only the first *n bytes belong to this read; the rest of the buffer may still hold bytes of
    // an earlier one.
    out.append(buffer, 0, *n);
  }
}

// Reads the stream to its end, so it gives the content once per answer. The two markers keep a
// failed read and a missing body apart from real content in a test's output.
std::string body_of(PageAnswer& answer) { return answer.body ? read_all(*answer.body).value_or("<damaged>") : "<none>"; }

// The media origin is a fixed address, so that a test can look for exactly this text in media-src.
std::vector<CspDirective> test_policy() { return with_media_origin(build_app_context(embedded_assets()).config.csp, "http://127.0.0.1:4242"); }

// --- the table this program embeds ---------------------------------------

struct EmbeddedBuild : ::testing::Test {
  const AssetTable& assets = embedded_assets();
  fs::path dir = VISTORA_WEB_ASSETS_DIR;

  std::vector<std::string> script_hashes_of_build() {
    std::vector<fs::path> scripts;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
      auto ext = e.path().extension();
      if (e.is_regular_file() && (ext == ".js" || ext == ".mjs")) scripts.push_back(e.path());
    }
    // Directory iteration has no set order, but the hashes are compared as a sequence. Sorting by
    // the path relative to `dir`, with forward slashes, gives the same order on each run.
    std::sort(scripts.begin(), scripts.end(), [&](const fs::path& a, const fs::path& b) {
      return a.lexically_relative(dir).generic_string() < b.lexically_relative(dir).generic_string();
    });
    std::vector<std::string> out;
    for (const auto& s : scripts) out.push_back(sha256_source(read_file(s)));
    return out;
  }
};

TEST_F(EmbeddedBuild, HoldsEveryFileOfTheBuildUncompressed) {
  size_t files = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    ++files;
    // Keys are the relative path with a leading slash: assets/app.js under `dir` is looked up as
    // "/assets/app.js".
    std::string key = "/" + e.path().lexically_relative(dir).generic_string();
    auto bytes = assets.get(key);
    ASSERT_TRUE(bytes) << key;
    EXPECT_EQ(*bytes, read_file(e.path())) << key;
  }
  // The loop shows that each file has an entry; equal counts then rule out entries with no file
  // behind them.
  EXPECT_EQ(assets.list().size(), files);
}

TEST_F(EmbeddedBuild, RootAndRouteNamesAnswerTheEntryDocumentWithThePolicy) {
  std::string entry = read_file(dir / "index.html");
  std::vector<std::string> hashes = script_hashes_of_build();
  // With no hashes, the comparison of the policy's tail below would hold for any policy.
  ASSERT_FALSE(hashes.empty());
  // The root, a route name that is no file, and an empty path all lead to the same document.
  for (const char* path : {"/", "/p/x/editor", ""}) {
    SCOPED_TRACE(path);
    PageAnswer answer = serve_page_asset(assets, test_policy(), path);
    ASSERT_TRUE(answer.found);
    EXPECT_EQ(answer.key, "/index.html");
    EXPECT_EQ(body_of(answer), entry);
    EXPECT_EQ(answer.content_type, "text/html");

    auto policy = parse_policy(answer.csp);
    std::vector<std::string> names;
    for (const auto& [name, sources] : policy) names.push_back(name);
    // The order matters to this test too: the lines below pick directives by position, 2 for
    // media-src, 3 for script-src and 6 for style-src.
    EXPECT_EQ(names, (std::vector<std::string>{"default-src", "img-src", "media-src", "script-src", "worker-src",
                                               "connect-src", "style-src"}));
    const auto& script_src = policy[3].second;
    // Guards the step back from end() below, which would leave the vector if it held fewer sources
    // than hashes.
    ASSERT_GE(script_src.size(), hashes.size());
    // The hashes of the build form the tail of script-src, in sorted path order, after the fixed
    // sources.
    EXPECT_EQ(std::vector<std::string>(script_src.end() - static_cast<long>(hashes.size()), script_src.end()), hashes);
    EXPECT_EQ(std::vector<std::string>(script_src.begin(), script_src.begin() + 3),
              (std::vector<std::string>{"'self'", "'wasm-unsafe-eval'", "blob:"}));
    EXPECT_EQ(policy[6].second, (std::vector<std::string>{"'self'", "'unsafe-inline'"}));
    EXPECT_NE(std::find(policy[2].second.begin(), policy[2].second.end(), "http://127.0.0.1:4242"), policy[2].second.end());
  }
}

TEST_F(EmbeddedBuild, ScriptsAnswerAsJavaScriptWithoutAPolicy) {
  for (const auto& e : assets.list()) {
    if (!e.key.ends_with(".js")) continue;
    PageAnswer answer = serve_page_asset(assets, test_policy(), e.key);
    EXPECT_EQ(answer.key, e.key);
    EXPECT_EQ(answer.content_type, "text/javascript");
    EXPECT_EQ(answer.csp, "");
    // substr(1) drops the leading slash. With it, the key would be an absolute path and `dir /`
    // would give way to it.
    EXPECT_EQ(body_of(answer), read_file(dir / std::string(e.key.substr(1))));
  }
}

TEST_F(EmbeddedBuild, EveryEntryAnswersWithItsContentTypeHeader) {
  for (const auto& e : assets.list()) {
    PageAnswer answer = serve_page_asset(assets, test_policy(), e.key);
    // A key that was not found would be answered with the entry document, so this shows that the
    // entry itself was served.
    ASSERT_EQ(answer.key, e.key);
    auto headers = page_headers(answer);
    ASSERT_FALSE(headers.empty()) << e.key;
    EXPECT_EQ(headers[0], (std::pair<std::string, std::string>{"Content-Type", answer.content_type})) << e.key;
    EXPECT_FALSE(answer.content_type.empty()) << e.key;
    bool html = e.key.ends_with(".html");
    // Content-Type comes first in each answer; the policy follows as a second header for HTML
    // only.
    ASSERT_EQ(headers.size(), html ? 2u : 1u) << e.key;
    if (html) {
      EXPECT_EQ(headers[1], (std::pair<std::string, std::string>{"Content-Security-Policy", answer.csp}));
    }
  }
}

// --- a table of our own ---------------------------------------------------

struct OwnTable : ::testing::Test {
  // The length is given because the content starts with a zero byte; without it the string would
  // be empty. This member must stay above `files`, whose initializer uses it.
  const std::string wasm = std::string("\0asm\x01\0\0\0", 8);
  std::vector<std::pair<std::string, std::string>> files = {
      {"/assets/app-Ab_9.js", "console.log('app')"},
      {"/assets/ort-x.wasm", wasm},
      {"/assets/u2netp-x.onnx", std::string("\x08\x08\x12\x04", 4)},
      {"/assets/font 1.woff2", "wOF2 font"},
      {"/damaged.css", ""},  // replaced below by a stream that does not decompress
      {"/docs/index.html", "<p>docs</p>"},
      {"/icon.svg", "<svg/>"},
      {"/index.html", "<!doctype html><div id=root></div>"},
      {"/notes.txt", "\x89PNG\r\n\x1a\n but named txt"},
      {"/data.unknown", "plain"},
  };
  std::vector<std::string> compressed;
  std::vector<AssetEntry> entries;
  const std::string_view scripts[1] = {"'sha256-A'"};
  const std::string_view page_scripts[1] = {"'sha256-P'"};
  const std::string_view page_styles[1] = {"'sha256-S'"};
  std::vector<PageHashes> pages;
  // Optional because the table can only be built in SetUp, once the entries and pages it takes are
  // filled.
  std::optional<AssetTable> table;

  void SetUp() override {
    // Must come before both loops below, because they pair files[i] with compressed[i] by index.
    // It also puts the entries in key order, which the list above does not have.
    std::sort(files.begin(), files.end());
    for (const auto& [key, bytes] : files) compressed.push_back(key == "/damaged.css" ? "not brotli at all" : brotli(bytes));
    // Runs after `compressed` is complete, so no later push_back can move a string that an entry
    // may refer to.
    for (size_t i = 0; i < files.size(); ++i) entries.push_back({files[i].first, compressed[i]});
    pages.push_back({"/docs/index.html", page_scripts, page_styles});
    table.emplace(entries, scripts, pages);
  }
  PageAnswer serve(std::string_view path) { return serve_page_asset(*table, test_policy(), path); }
};

TEST_F(OwnTable, ContentTypesComeFromFirstBytesElseTheExtension) {
  struct Row {
    const char* path;
    const char* type;
  } rows[] = {
      {"/assets/ort-x.wasm", "application/wasm"},
      {"/assets/u2netp-x.onnx", "application/octet-stream"},
      {"/assets/font%201.woff2", "application/font-woff"},
      {"/assets/app-Ab_9.js", "text/javascript"},
      {"/icon.svg", "image/svg+xml"},
      {"/notes.txt", "image/png"},  // the bytes win over the name
      {"/data.unknown", "text/html"},
      {"/index.html", "text/html"},
  };
  for (const auto& r : rows) EXPECT_EQ(serve(r.path).content_type, r.type) << r.path;
}

// Escapes are decoded before the lookup, with hex digits in either case: "%2D" is "-" and "%5f" is
// "_". A path without an entry of its own is tried as a folder, "/docs" giving "/docs/index.html",
// and with ".html" added, "/docs/index" giving the same. What still matches nothing gets the entry
// document.
TEST_F(OwnTable, TrailingSlashAndPercentEscapesFindTheSameEntry) {
  struct Row {
    const char* path;
    const char* key;
  } rows[] = {
      {"/assets/app-Ab_9.js", "/assets/app-Ab_9.js"},
      {"/assets/app-Ab_9.js/", "/assets/app-Ab_9.js"},
      {"/assets/app%2DAb%5f9.js", "/assets/app-Ab_9.js"},
      {"/%61ssets/app-Ab_9.js/", "/assets/app-Ab_9.js"},
      {"/assets/font%201.woff2", "/assets/font 1.woff2"},
      {"/docs", "/docs/index.html"},
      {"/docs/", "/docs/index.html"},
      {"/docs/index", "/docs/index.html"},
      {"/nowhere/at/all", "/index.html"},
      {"/damaged.css", "/index.html"},  // a stream that does not decompress counts as absent
      {"/%FF%FE", "/index.html"},
  };
  for (const auto& r : rows) {
    PageAnswer a = serve(r.path);
    // True for the fallback as well, so only the key tells which entry was answered.
    EXPECT_TRUE(a.found) << r.path;
    EXPECT_EQ(a.key, r.key) << r.path;
  }
}

TEST_F(OwnTable, APageGetsItsOwnHashesAfterTheBuildOnes) {
  auto policy = parse_policy(serve("/docs/").csp);
  EXPECT_EQ(policy[3].second.back(), "'sha256-P'");
  // The build's hash stays in the list, one place before the page's own.
  EXPECT_EQ(policy[3].second[policy[3].second.size() - 2], "'sha256-A'");
  EXPECT_EQ(policy[6].second.back(), "'sha256-S'");
  // The root page has no hashes listed for it, so its script-src ends with the build's hash.
  EXPECT_EQ(parse_policy(serve("/").csp)[3].second.back(), "'sha256-A'");
}

// --- reading an entry a piece at a time ----------------------------------

// Text and bytes that barely compress, so the stream spans many of the
// decoder's blocks and its output many reads.
std::string large_content() {
  std::string out;
  uint32_t x = 2463534242u;
  for (int i = 0; i < 600000; ++i) {
    // A xorshift generator with a fixed seed, so each run gets the same bytes. The seed must not
    // be zero, as the sequence would then stay at zero.
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    // Each third byte is a letter of "runtime", the others come from the generator: i = 0 gives
    // 'r', i = 3 gives 't' and i = 9 gives 'n', as 9 % 7 is 2.
    out.push_back(i % 3 ? static_cast<char>(x) : "runtime"[i % 7]);
  }
  return out;
}

TEST(AssetStreamTest, ReadsTheWholeContentInPiecesOfAnySize) {
  const std::string content = large_content();
  const std::string compressed = brotli(content);
  // From 65536 bytes down to 7, which does not divide the 600000 bytes, so the last read is a
  // short one.
  for (size_t piece : {size_t{1} << 16, size_t{8192}, size_t{1000}, size_t{7}}) {
    SCOPED_TRACE(piece);
    auto stream = AssetStream::open(compressed);
    ASSERT_TRUE(stream);
    // Looking at the head takes nothing from the reads: read_all below still gets the content from
    // its first byte.
    EXPECT_EQ(stream->head(), content.substr(0, AssetStream::kHeadSize));
    auto got = read_all(*stream, piece);
    ASSERT_TRUE(got);
    // Compared inside EXPECT_TRUE, so a mismatch does not print 600000 bytes of binary.
    EXPECT_TRUE(*got == content);
    EXPECT_EQ(stream->read(std::span<char>()), 0u) << "stays at its end";
  }
}

TEST(AssetStreamTest, ShortAndEmptyContentHasAHeadOfItsOwnLength) {
  // Both are shorter than the head can be: the head is then the whole content, 0 or 6 bytes, with
  // no padding.
  for (std::string content : {std::string(), std::string("<svg/>")}) {
    auto stream = AssetStream::open(brotli(content));
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->head(), content);
    EXPECT_EQ(read_all(*stream), content);
  }
}

TEST(AssetStreamTest, ADamagedStreamNeverReadsAsWhole) {
  const std::string compressed = brotli(large_content());
  EXPECT_FALSE(AssetStream::open("not brotli at all")) << "damaged from its first bytes";
  struct Row {
    const char* what;
    std::string bytes;
  } rows[] = {
      {"cut short", compressed.substr(0, compressed.size() / 2)},
      {"trailing bytes", compressed + "xx"},
  };
  // The decoder hands out a block's bytes only once it has the whole block, so
  // the damage shows on opening or on a later read, depending on where it is.
  for (auto& r : rows) {
    SCOPED_TRACE(r.what);
    auto stream = AssetStream::open(r.bytes);
    // Passes when either the opening or a later read fails. Bytes after a complete stream count as
    // damage just as a missing half does.
    EXPECT_FALSE(stream && read_all(*stream));
  }
}

// The entry document is the last resort of each lookup, so `found` is false only when the table
// lacks that one too.
TEST(PageAssets, WithoutAnEntryDocumentNothingIsFound) {
  AssetTable empty({}, {}, {});
  EXPECT_FALSE(serve_page_asset(empty, {}, "/").found);
}

}  // namespace
}  // namespace vistora
