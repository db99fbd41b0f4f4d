#pragma once
#include <string>
#include <string_view>

namespace vistora {

// `text` with every "%XY" escape replaced by its byte; a "%" not followed by two
// hex digits stays as it is. Byte sequences that are not valid UTF-8 afterwards
// become U+FFFD, so the result is always valid UTF-8.
std::string percent_decode(std::string_view text);

}  // namespace vistora
