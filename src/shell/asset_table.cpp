#include "shell/asset_table.hpp"

#include <brotli/decode.h>

#include <algorithm>

#include "core/hashing.hpp"

namespace vistora {

namespace {

std::optional<std::string> brotli_decompress(std::string_view compressed) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) return std::nullopt;
  std::string out;
  size_t avail_in = compressed.size();
  auto next_in = reinterpret_cast<const uint8_t*>(compressed.data());
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  char buffer[1 << 16];
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    size_t avail_out = sizeof buffer;
    auto next_out = reinterpret_cast<uint8_t*>(buffer);
    result = BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.append(buffer, sizeof buffer - avail_out);
  }
  BrotliDecoderDestroyInstance(state);
  // NEEDS_MORE_INPUT here means a truncated stream; trailing bytes mean a damaged one.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || avail_in != 0) return std::nullopt;
  return out;
}

}  // namespace

std::optional<std::string> AssetTable::get(std::string_view key) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                             [](const AssetEntry& e, std::string_view k) { return e.key < k; });
  if (it == entries_.end() || it->key != key) return std::nullopt;
  return brotli_decompress(it->compressed);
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
  for (size_t i = 0; i < hex.size(); i += 2) raw.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return "'sha256-" + base64_encode(raw) + "'";
}

}  // namespace vistora
