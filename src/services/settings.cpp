/*
 * Keeps settings as text rows and looks values up in steps: the stored row, then the built-in
 * default, then the caller's fallback. setting_get_or gives the same fallback for a failed read as
 * for a missing value, so its callers cannot tell the two apart.
 */
#include "services/settings.hpp"

namespace vistora {

namespace {
std::optional<std::string> builtin_default(std::string_view key) {
  if (key == "server_base_url") return std::string(VISTORA_DEFAULT_SERVER);
  if (key == "resolution") return std::string("720p");
  if (key == "concurrency") return std::string("1");
  return std::nullopt;
}
}  // namespace

Result<std::optional<std::string>> setting_get(DbPool& pool, std::string_view key) {
  auto conn = TRY(pool.acquire());
  auto st = TRY(conn->query("SELECT value FROM app_setting WHERE key = ?", key));
  // An empty stored value still counts as stored and hides the built-in default.
  if (TRY(st.step())) return std::optional<std::string>(st.text(0));
  return builtin_default(key);
}

Status setting_set(DbPool& pool, std::string_view key, std::string_view value) {
  auto conn = TRY(pool.acquire());
  TRY(conn->run(
      "INSERT INTO app_setting(key, value) VALUES(?,?) "
      "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
      key, value));
  return {};
}

std::string setting_get_or(DbPool& pool, std::string_view key, std::string_view fallback) {
  auto r = setting_get(pool, key);
  if (r.ok() && r.value()) return *r.value();
  return std::string(fallback);
}

std::optional<uint64_t> parse_plain_count(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    uint64_t d = static_cast<uint64_t>(c - '0');
    // Tested before multiplying, so `n` cannot wrap: 18446744073709551615 is accepted, while the
    // same digits ending in 6 are refused.
    if (n > (UINT64_MAX - d) / 10) return std::nullopt;
    n = n * 10 + d;
  }
  return n;
}

}  // namespace vistora
