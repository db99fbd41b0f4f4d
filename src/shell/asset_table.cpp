/*
 * Finds build entries by key and decompresses them on demand. AssetTable::open hands an entry's
 * compressed bytes to AssetStream::open, which decodes the head through fill; read then drains
 * out_ after asking fill for whatever is still lacking, and get is a loop over read. The stream
 * keeps both its compressed and its decompressed position, so content comes out once, front to
 * back.
 */
#include "shell/asset_table.hpp"

#include <brotli/decode.h>

#include <algorithm>

#include "core/hashing.hpp"

namespace vistora {

struct AssetStream::Decoder {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  ~Decoder() { BrotliDecoderDestroyInstance(state); }
};

AssetStream::AssetStream(std::string_view compressed)
    : decoder_(std::make_unique<Decoder>()), rest_(compressed) {}

// Defaulted here rather than in the header because destroying the unique_ptr needs the complete
// Decoder, which is defined above.
AssetStream::AssetStream(AssetStream&&) noexcept = default;
AssetStream& AssetStream::operator=(AssetStream&&) noexcept = default;
AssetStream::~AssetStream() = default;

std::optional<AssetStream> AssetStream::open(std::string_view compressed) {
  AssetStream stream(compressed);
  // The decoder state is null when it could not be allocated, and fill must not run without one.
  if (!stream.decoder_->state || !stream.fill(kHeadSize)) return std::nullopt;
  return stream;
}

// Counts bytes still waiting in out_ towards `want`. After open with 64 bytes waiting, a read of
// 100 gives room = 36, so out_ grows to 100 and the decoder fills the last 36. Reaching the end of
// the content with fewer bytes is still true.
bool AssetStream::fill(size_t want) {
  if (out_at_ == out_.size()) {
    out_.clear();
    out_at_ = 0;
  }
  while (!ended_ && out_.size() - out_at_ < want) {
    size_t had = out_.size();
    size_t room = want - (had - out_at_);
    out_.resize(had + room);
    size_t avail_in = rest_.size();
    auto next_in = reinterpret_cast<const uint8_t*>(rest_.data());
    size_t avail_out = room;
    auto next_out = reinterpret_cast<uint8_t*>(out_.data() + had);
    BrotliDecoderResult result =
        BrotliDecoderDecompressStream(decoder_->state, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    rest_.remove_prefix(rest_.size() - avail_in);
    // Cuts off what the decoder left unwritten, so that out_.size() counts real content alone.
    out_.resize(had + room - avail_out);
    if (result == BROTLI_DECODER_RESULT_SUCCESS) {
      // Trailing bytes after the stream's end mean a damaged entry.
      if (!rest_.empty()) return false;
      // Stops later calls from running the finished decoder again; once out_ is drained, read
      // answers 0.
      ended_ = true;
    } else if (result != BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
      // An error, or a stream that wants more input than the entry has.
      return false;
    }
  }
  return true;
}

std::optional<size_t> AssetStream::read(std::span<char> into) {
  if (!fill(into.size())) return std::nullopt;
  size_t n = std::min(into.size(), out_.size() - out_at_);
  std::copy_n(out_.data() + out_at_, n, into.data());
  out_at_ += n;
  return n;
}

std::optional<AssetStream> AssetTable::open(std::string_view key) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                             [](const AssetEntry& e, std::string_view k) { return e.key < k; });
  // lower_bound gives the first key not less than `key`, which may be a different one.
  if (it == entries_.end() || it->key != key) return std::nullopt;
  return AssetStream::open(it->compressed);
}

std::optional<std::string> AssetTable::get(std::string_view key) const {
  auto stream = open(key);
  if (!stream) return std::nullopt;
  std::string out;
  char buffer[1 << 16];
  while (true) {
    auto n = stream->read(buffer);
    // Damage can show up after good pieces; what was collected so far is then dropped.
    if (!n) return std::nullopt;
    if (*n == 0) return out;
    out.append(buffer, *n);
  }
}

const PageHashes* AssetTable::page(std::string_view key) const {
  for (const auto& p : pages_)
    if (p.key == key) return &p;
  return nullptr;
}

std::vector<std::string> AssetTable::script_hashes_for(std::string_view key) const {
  std::vector<std::string> out(script_hashes_.begin(), script_hashes_.end());
  if (const PageHashes* p = page(key)) out.insert(out.end(), p->scripts.begin(), p->scripts.end());
  return out;
}

std::vector<std::string> AssetTable::style_hashes_for(std::string_view key) const {
  std::vector<std::string> out;
  if (const PageHashes* p = page(key)) out.assign(p->styles.begin(), p->styles.end());
  return out;
}

std::string csp_hash_source(std::string_view bytes) {
  std::string hex = sha256_hex(bytes);
  std::string raw;
  // The policy wants Base64 of the digest's bytes, not of its hex text, so each pair is turned
  // back into one byte: "4d" becomes 77.
  for (size_t i = 0; i < hex.size(); i += 2) raw.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return "'sha256-" + base64_encode(raw) + "'";
}

}  // namespace vistora
