#pragma once
#include <string>
#include <string_view>

namespace vistora {

// A new time-ordered UUID (version 7) as 36 lower-case characters, 8-4-4-4-12.
// Ids made by one process sort in the order they were made, also within one
// millisecond (a 12-bit counter follows the time; it borrows the next
// millisecond when it runs out).
std::string new_id();

// True when `s` has the 36-character form of `new_id`, version 7 and RFC variant.
bool is_uuid_v7(const std::string& s);

// True when `s` is any UUID written as 36 characters: hexadecimal digits of
// either case in groups of 8, 4, 4, 4 and 12 joined by hyphens.
bool is_uuid_text(std::string_view s);

}  // namespace vistora
