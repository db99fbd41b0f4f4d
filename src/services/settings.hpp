#pragma once
// Configuration values kept as text in `app_setting`, with built-in defaults for
// `server_base_url`, `resolution` and `concurrency`.
#include <optional>
#include <string>
#include <string_view>

#include "db/pool.hpp"

namespace vistora {

// The stored value; else the key's built-in default; else nothing. E_DB on failure.
Result<std::optional<std::string>> setting_get(DbPool& pool, std::string_view key);
// Stores `value` under `key` unchanged, replacing an earlier value. E_DB on failure.
Status setting_set(DbPool& pool, std::string_view key, std::string_view value);
// `setting_get`'s value, or `fallback` when there is none or the read fails.
std::string setting_get_or(DbPool& pool, std::string_view key, std::string_view fallback);

// Parses a decimal count with an optional leading "+", digits only, into an
// unsigned 64-bit value; nothing for anything else (blanks, signs, overflow).
std::optional<uint64_t> parse_plain_count(std::string_view text);

}  // namespace vistora
