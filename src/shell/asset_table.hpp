#pragma once
// The web build compiled into the program: every file of the build folder as
// brotli-compressed bytes under its key ("/" plus its path, e.g. "/index.html"),
// with the Content-Security-Policy hash sources of its scripts. Built at build
// time by vistora-pack-web; read-only afterwards.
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
