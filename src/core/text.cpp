/*
 * Walks UTF-8 text by code point to trim, cut and count it, and works on single bytes for
 * percent-encoding and ASCII lower case. The code-point loops advance by the length `decode_at`
 * sets, which is at least 1, so they end on malformed input too.
 */
#include "core/text.hpp"

#include <cstdint>

namespace vistora {

namespace {

bool is_white_space(uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

// Length of the UTF-8 sequence that starts with `lead`, or 1 for a stray byte.
size_t seq_len(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;
}

// Decodes the code point at `i`; sets `len`. A malformed sequence decodes as
// U+FFFD of length 1 (which is not white space).
uint32_t decode_at(std::string_view s, size_t i, size_t& len) {
  auto lead = static_cast<unsigned char>(s[i]);
  len = seq_len(lead);
  if (len == 1) return lead < 0x80 ? lead : 0xFFFD;
  // A sequence cut off by the end of `s` is caught here, before the loop below would read past it.
  if (i + len > s.size()) {
    len = 1;
    return 0xFFFD;
  }
  // Keeps the lead byte's payload bits. For E3 80 80, `len` is 3, the mask is 0x0F and `cp` starts
  // at 3; two continuation bytes bring it to 0x3000.
  uint32_t cp = lead & (0xFF >> (len + 1));
  for (size_t k = 1; k < len; ++k) {
    auto c = static_cast<unsigned char>(s[i + k]);
    // Only the lead byte is consumed, so the byte that broke the sequence is decoded on its own
    // next: C3 41 gives U+FFFD, then "A".
    if ((c & 0xC0) != 0x80) {
      len = 1;
      return 0xFFFD;
    }
    cp = (cp << 6) | (c & 0x3F);
  }
  return cp;
}

}  // namespace

std::string trim_ws(std::string_view s) {
  size_t begin = 0;
  while (begin < s.size()) {
    size_t len;
    if (!is_white_space(decode_at(s, begin, len))) break;
    begin += len;
  }
  size_t end = begin;  // one past the last non-space code point
  // Goes on past inner spaces: for "a b  " `end` becomes 1, then 3, and stays there. All-space
  // text leaves `end` at `begin`, giving an empty string.
  for (size_t i = begin; i < s.size();) {
    size_t len;
    uint32_t cp = decode_at(s, i, len);
    i += len;
    if (!is_white_space(cp)) end = i;
  }
  return std::string(s.substr(begin, end - begin));
}

std::string truncate_chars(std::string_view s, size_t n) {
  size_t i = 0;
  for (size_t count = 0; i < s.size() && count < n; ++count) {
    size_t len;
    decode_at(s, i, len);
    i += len;
  }
  return std::string(s.substr(0, i));
}

size_t count_chars(std::string_view s) {
  size_t count = 0;
  for (size_t i = 0; i < s.size(); ++count) {
    size_t len;
    decode_at(s, i, len);
    i += len;
  }
  return count;
}

size_t count_non_white_space(std::string_view s) {
  size_t count = 0;
  for (size_t i = 0; i < s.size();) {
    size_t len;
    count += !is_white_space(decode_at(s, i, len));
    i += len;
  }
  return count;
}

std::string percent_encode_component(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Unsigned, so that a byte from 0x80 up gives a `kHex` index of 0 to 15: 0xE3 becomes "%E3".
  for (unsigned char c : text) {
    bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    }
  }
  return out;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace vistora
