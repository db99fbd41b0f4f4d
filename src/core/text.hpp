#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace vistora {

// `s` without leading and trailing Unicode white space (the White_Space set,
// U+3000 included). Invalid UTF-8 is left as it is.
std::string trim_ws(std::string_view s);

// The first `n` code points of `s`, never splitting a UTF-8 sequence.
std::string truncate_chars(std::string_view s, size_t n);

// Number of code points in `s` (UTF-8).
size_t count_chars(std::string_view s);

// Number of code points in `s` that are not Unicode white space.
size_t count_non_white_space(std::string_view s);

// `text` as one URL component: every byte but letters, digits and "-._~" becomes
// "%XY", so user text cannot add a path segment or a query parameter.
std::string percent_encode_component(std::string_view text);

// ASCII lower case; other bytes unchanged.
std::string ascii_lower(std::string_view s);

}  // namespace vistora
