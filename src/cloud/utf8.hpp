#pragma once
#include <string>
#include <string_view>

namespace vistora {

// True when `s` is well-formed UTF-8 (no overlong forms, surrogates or values
// beyond U+10FFFF).
bool is_valid_utf8(std::string_view s);

// `s` with every byte that does not begin a well-formed sequence replaced by U+FFFD.
std::string repair_utf8(std::string_view s);

// The code points of well-formed `s` (checked, or made by `repair_utf8`).
std::u32string code_points(std::string_view s);

// Appends the UTF-8 form of the scalar value `cp` to `out`.
void append_utf8(std::string& out, char32_t cp);

}  // namespace vistora
