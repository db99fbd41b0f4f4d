/*
 * Checks, repairs, decodes and encodes UTF-8. Checking and repair rest on the same test of a
 * single sequence, so text that passes the check comes out of the repair unchanged. Decoding does
 * not validate and relies on its input having been through one of them.
 */
#include "cloud/utf8.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace vistora {

namespace {

// Length of the well-formed sequence at the start of `s`, or 0 when there is none.
size_t sequence_length(std::string_view s) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c = byte(0);
  if (c < 0x80) return 1;
  // C0 and C1 could only start overlong forms, and F5 upwards only values beyond U+10FFFF, so they
  // are refused along with stray continuation bytes.
  size_t n = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
  if (n == 0 || s.size() < n) return 0;
  for (size_t i = 1; i < n; ++i)
    if ((byte(i) & 0xC0) != 0x80) return 0;
  unsigned char second = byte(1);
  if (c == 0xE0 && second < 0xA0) return 0;  // overlong
  if (c == 0xED && second > 0x9F) return 0;  // surrogate
  if (c == 0xF0 && second < 0x90) return 0;  // overlong
  if (c == 0xF4 && second > 0x8F) return 0;  // beyond U+10FFFF
  return n;
}

}  // namespace

bool is_valid_utf8(std::string_view s) {
  while (!s.empty()) {
    // ASCII, most of a document's bytes, eight at a time.
    uint64_t word;
    while (s.size() >= sizeof word) {
      std::memcpy(&word, s.data(), sizeof word);
      // The mask picks the top bit of each byte; one that is set means the word is not pure ASCII,
      // and the slower path below takes over for one sequence.
      if (word & 0x8080808080808080ull) break;
      s.remove_prefix(sizeof word);
    }
    if (s.empty()) break;
    size_t n = sequence_length(s);
    if (n == 0) return false;
    s.remove_prefix(n);
  }
  return true;
}

std::string repair_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    size_t n = sequence_length(s);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      // Moves on by a single byte, so valid text right after a broken start is kept: E2 82 41
      // becomes two U+FFFD and "A".
      n = 1;
    } else {
      out.append(s.substr(0, n));
    }
    s.remove_prefix(n);
  }
  return out;
}

std::u32string code_points(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    size_t n = byte(i) < 0xC0 ? 1 : byte(i) < 0xE0 ? 2 : byte(i) < 0xF0 ? 3 : 4;
    // Keeps a sequence cut off at the end from being read past the text.
    n = std::min(n, s.size() - i);
    // The shift leaves the lead byte's payload bits: for E4 BD A0, n is 3 and the mask 0F, giving
    // 4, then 13D, then U+4F60.
    char32_t cp = n == 1 ? byte(i) : byte(i) & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (byte(i + k) & 0x3F);
    out.push_back(cp);
    i += n;
  }
  return out;
}

// The value is not checked, so a surrogate would be encoded as three bytes that is_valid_utf8
// refuses.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace vistora
