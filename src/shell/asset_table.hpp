#pragma once
// The web build compiled into the program: every file of the build folder as
// brotli-compressed bytes under its key ("/" plus its path, e.g. "/index.html"),
// with the Content-Security-Policy hash sources of its scripts. Built at build
// time by vistora-pack-web; read-only afterwards.
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vistora {

struct AssetEntry {
  std::string_view key;
  std::string_view compressed;  // a whole brotli stream
};

// One entry's bytes, decompressed a piece at a time as they are read, so a
// large entry is never held whole: a 15 MB runtime is served through a buffer
// of a few dozen kilobytes. Read from one thread at a time.
class AssetStream {
 public:
  // Nothing when `compressed` does not start a brotli stream. Decompresses the
  // first bytes at once, so `head` can tell the content's kind.
  static std::optional<AssetStream> open(std::string_view compressed);
  AssetStream(AssetStream&&) noexcept;
  AssetStream& operator=(AssetStream&&) noexcept;
  ~AssetStream();

  // The first bytes of the content (up to kHeadSize; fewer only when the
  // content is shorter), still to be read.
  static constexpr size_t kHeadSize = 64;
  std::string_view head() const { return std::string_view(out_).substr(out_at_); }

  // Fills `into` from the start; answers how many bytes it wrote, 0 at the end
  // of the content, or nothing when the stream turns out damaged.
  std::optional<size_t> read(std::span<char> into);

 private:
  struct Decoder;
  explicit AssetStream(std::string_view compressed);
  // Decompresses up to `want` more bytes into out_; false when damaged.
  bool fill(size_t want);

  std::unique_ptr<Decoder> decoder_;
  std::string_view rest_;  // compressed bytes not yet given to the decoder
  std::string out_;        // decompressed bytes not yet read, from out_at_
  size_t out_at_ = 0;
  bool ended_ = false;
};

// The hash sources of what an HTML file writes inline.
struct PageHashes {
  std::string_view key;
  std::span<const std::string_view> scripts;
  std::span<const std::string_view> styles;
};

class AssetTable {
 public:
  // `entries` sorted by key; every span must outlive the table.
  AssetTable(std::span<const AssetEntry> entries, std::span<const std::string_view> script_hashes,
             std::span<const PageHashes> pages)
      : entries_(entries), script_hashes_(script_hashes), pages_(pages) {}

  // The uncompressed bytes of `key`, or nothing when it is absent or its stream
  // does not decompress. Decompresses anew on every call.
  std::optional<std::string> get(std::string_view key) const;

  // A reader of `key`'s bytes, or nothing when it is absent or its stream does
  // not start to decompress.
  std::optional<AssetStream> open(std::string_view key) const;

  // The "'sha256-…'" sources for `script-src` when serving `key`: those of every
  // script file of the build, then those written inside that page.
  std::vector<std::string> script_hashes_for(std::string_view key) const;
  // The sources for `style-src`: those of the styles written inside that page.
  std::vector<std::string> style_hashes_for(std::string_view key) const;

  std::span<const AssetEntry> list() const { return entries_; }

 private:
  const PageHashes* page(std::string_view key) const;

  std::span<const AssetEntry> entries_;
  std::span<const std::string_view> script_hashes_;
  std::span<const PageHashes> pages_;
};

// The table of the web build this program was built with.
const AssetTable& embedded_assets();

// The CSP source of `bytes`: "'sha256-" + Base64 of their SHA-256 + "'".
std::string csp_hash_source(std::string_view bytes);

}  // namespace vistora
