/*
 * Decides what the media server answers, without touching HTTP objects itself. A request path is
 * first tried as a build file's key and then as a media file, both accepted only behind the run's
 * token; for a media file, the Range header and the file's size then give the bytes to send. Each
 * step reports refusal through its return value, which the server turns into a status. The
 * functions share no state.
 */
#include "shell/media_request.hpp"

#include <openssl/rand.h>

#include <array>
#include <charconv>
#include <utility>

#include "core/hashing.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "shell/url_path.hpp"

namespace vistora {

namespace {

bool is_below(const fs::path& base, const fs::path& p) {
  auto rel = p.lexically_relative(base);
  return !rel.empty() && *rel.begin() != ".." && *rel.begin() != ".";
}

// Accepts digits only, to the very end of the text: an empty text, a sign, a space or a value
// beyond 64 bits gives none.
std::optional<uint64_t> parse_number(std::string_view s) {
  uint64_t v = 0;
  if (s.empty()) return std::nullopt;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace

std::optional<fs::path> media_file_for(const fs::path& media_dir, std::string_view token,
                                       std::string_view request_path) {
  std::string prefix = "/" + std::string(token) + "/";
  if (token.empty() || request_path.substr(0, prefix.size()) != prefix) return std::nullopt;
  // Decoded only after the prefix has matched the raw path, so an escaped token or slash in the
  // prefix does not match.
  std::string rel = percent_decode(request_path.substr(prefix.size()));
  auto joined = resolve_media_path(media_dir, rel);
  if (!joined.ok()) return std::nullopt;
  std::error_code ec;
  fs::path base = fs::canonical(media_dir, ec);
  if (ec) return std::nullopt;
  // Resolves symbolic links before the comparison; otherwise a link inside the media folder could
  // lead to a file outside it. A missing file fails here as well.
  fs::path real = fs::canonical(*joined, ec);
  if (ec || !is_below(base, real) || !fs::is_regular_file(real, ec)) return std::nullopt;
  return real;
}

std::optional<std::string> bundle_key_for(std::string_view token, std::string_view request_path) {
  std::string prefix = "/app/" + std::string(token) + "/";
  if (token.empty() || request_path.substr(0, prefix.size()) != prefix) return std::nullopt;
  // Puts back the slash that table keys begin with: "/app/TOKEN/assets/a.js" becomes
  // "/assets/a.js".
  std::string key = "/" + percent_decode(request_path.substr(prefix.size()));
  constexpr std::string_view kFolder = "/assets/";
  if (key.size() <= kFolder.size() || key.substr(0, kFolder.size()) != kFolder) return std::nullopt;
  return key;
}

RangeAnswer answer_range(std::string_view header, uint64_t size) {
  constexpr std::string_view kUnit = "bytes=";
  if (header.substr(0, kUnit.size()) != kUnit) return {};
  std::string_view ranges = header.substr(kUnit.size());
  size_t dash = ranges.find('-');
  // Several ranges in one header are not split up; they get the same default answer as a header
  // that cannot be read.
  if (dash == std::string_view::npos || ranges.find(',') != std::string_view::npos) return {};
  std::string_view first_text = ranges.substr(0, dash), last_text = ranges.substr(dash + 1);
  auto first = parse_number(first_text);
  auto last = parse_number(last_text);
  // Only plain digits count: " 0-1" or "+1-2" must not read as a suffix range.
  if (!first_text.empty() && !first) return {};
  if (!first) {  // "-N": the last N bytes
    if (!last || *last == 0) return {};
    if (size == 0) return {RangeAnswer::Kind::Unsatisfiable};
    // A suffix longer than the file means all of it: "-500" gives 1500 to 1999 of 2000 bytes, but
    // 0 to 199 of 200.
    uint64_t n = std::min(*last, size);
    return {RangeAnswer::Kind::Part, {size - n, size - 1}};
  }
  if (!last_text.empty() && (!last || *last < *first)) return {};
  // Also catches an empty file, so size - 1 below cannot wrap around.
  if (*first >= size) return {RangeAnswer::Kind::Unsatisfiable};
  // Both ends are inclusive: for 1000 bytes, "100-" and "100-5000" both give 100 to 999.
  uint64_t end = last ? std::min(*last, size - 1) : size - 1;
  return {RangeAnswer::Kind::Part, {*first, end}};
}

std::string media_content_type(const fs::path& file) {
  static constexpr std::array<std::pair<std::string_view, const char*>, 16> kTypes{{
      {".mp4", "video/mp4"},
      {".m4v", "video/mp4"},
      {".mov", "video/quicktime"},
      {".webm", "video/webm"},
      {".mkv", "video/x-matroska"},
      {".mp3", "audio/mpeg"},
      {".m4a", "audio/mp4"},
      {".aac", "audio/aac"},
      {".wav", "audio/wav"},
      {".ogg", "audio/ogg"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".webp", "image/webp"},
      {".gif", "image/gif"},
      {".srt", "text/plain; charset=utf-8"},
  }};
  // Lowered because the table is compared exactly, so ".MP4" is found too.
  std::string ext = ascii_lower(file.extension().string());
  for (const auto& [e, type] : kTypes)
    if (e == ext) return type;
  return "application/octet-stream";
}

// The 16 random bytes become 32 hex digits, which need no escaping and hold no slash, so the token
// stays one path segment.
std::string new_media_token() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) std::abort();  // no secret, no media server
  return hex_lower(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
}

}  // namespace vistora
