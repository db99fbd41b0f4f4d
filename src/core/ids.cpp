/*
 * Builds ids from a millisecond time, a counter and random bytes, and checks the text of ids.
 * `new_id` draws sixteen random bytes, then takes its time and counter from one state shared by
 * the whole process, under its lock, and writes them over the leading bytes. The state lives in
 * memory only, so the order holds within one process.
 */
#include "core/ids.hpp"

#include <openssl/rand.h>

#include <cstdint>
#include <mutex>

#include "core/clock.hpp"

namespace vistora {

namespace {

struct IdState {
  std::mutex mu;
  int64_t last_ms = 0;
  uint16_t counter = 0;  // 12 bits
};

IdState& id_state() {
  static IdState s;
  return s;
}

void random_bytes(unsigned char* out, int n) {
  if (RAND_bytes(out, n) != 1) {
    // OpenSSL's generator only fails when unseeded; fall back to a mix of the clock.
    uint64_t x = static_cast<uint64_t>(system_now_ms()) * 0x9E3779B97F4A7C15ull;
    for (int i = 0; i < n; ++i) out[i] = static_cast<unsigned char>(x >> ((i % 8) * 8));
  }
}

}  // namespace

std::string new_id() {
  unsigned char b[16];
  random_bytes(b, 16);
  int64_t ms;
  uint16_t counter;
  {
    auto& s = id_state();
    std::lock_guard lock(s.mu);
    int64_t now = system_now_ms();
    // A clock that stands still or steps back takes the counting branch, so the time written never
    // goes down.
    if (now > s.last_ms) {
      s.last_ms = now;
      // Starts at 1023 at most, so at least 3072 more ids fit before the time must move on.
      s.counter = static_cast<uint16_t>(((b[6] << 8) | b[7]) & 0x3FF);  // leave room to count up
    } else if (++s.counter > 0xFFF) {
      ++s.last_ms;
      s.counter = 0;
    }
    ms = s.last_ms;
    counter = s.counter;
  }
  // Highest byte first, so comparing the text compares the times.
  for (int i = 0; i < 6; ++i) b[i] = static_cast<unsigned char>(ms >> (8 * (5 - i)));
  b[6] = static_cast<unsigned char>(0x70 | ((counter >> 8) & 0x0F));
  b[7] = static_cast<unsigned char>(counter & 0xFF);
  b[8] = static_cast<unsigned char>(0x80 | (b[8] & 0x3F));
  static const char* hex = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(hex[b[i] >> 4]);
    out.push_back(hex[b[i] & 0x0F]);
  }
  return out;
}

bool is_uuid_v7(const std::string& s) {
  if (!is_uuid_text(s)) return false;
  for (char c : s)
    if (c >= 'A' && c <= 'F') return false;
  // The shape check above makes these indexes valid: 14 opens the third group, 19 the fourth.
  return s[14] == '7' && (s[19] == '8' || s[19] == '9' || s[19] == 'a' || s[19] == 'b');
}

bool is_uuid_text(std::string_view s) {
  if (s.size() != 36) return false;
  for (size_t i = 0; i < 36; ++i) {
    char c = s[i];
    bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (hyphen_place ? c != '-' : !hex) return false;
  }
  return true;
}

}  // namespace vistora
