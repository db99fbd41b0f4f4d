#pragma once
// JSON in the back end: ordered objects, so records keep their field order.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace vistora {

using Json = nlohmann::ordered_json;

// Compact text of `j`. Invalid UTF-8 in strings is written as U+FFFD; never throws.
std::string json_dump(const Json& j);

// Parses `text` as one JSON value; nothing when it is not exactly one value.
std::optional<Json> json_parse(std::string_view text);

// Copy of `j` with the members of every object in ascending byte order of their keys,
// the form used for bodies the system assembles member by member.
Json json_sorted(const Json& j);

}  // namespace vistora
