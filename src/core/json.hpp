#pragma once
// JSON in the back end: ordered objects, so records keep their field order.
// Every text from outside (the page, vistora-call, the cloud, stored rows) is
// read by `json_read`, which bounds the nesting, so nothing later walks a value
// deeper than `kJsonMaxDepth` (copies, dumps and comparisons recurse).
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace vistora {

using Json = nlohmann::ordered_json;

// The deepest nesting of arrays and objects a read value may have; the top-level
// container is level 1.
inline constexpr int kJsonMaxDepth = 128;

// Watches the reader's events as nlohmann's parser callback does (`depth` 0 is
// the top level); answering false drops the value just read.
using JsonWatch = std::function<bool(int depth, Json::parse_event_t event, Json& parsed)>;

// Compact text of `j`. Invalid UTF-8 in strings is written as U+FFFD; never throws.
std::string json_dump(const Json& j);

// Parses `text` as exactly one JSON value (white space around it allowed).
// Fails with a plain reason: the parser's, such as "syntax error while parsing
// value - unexpected end of input; expected '[', '{', or a literal", or
// "JSON nested deeper than 128 levels". Never throws.
Expected<Json, std::string> json_read(std::string_view text, const JsonWatch& watch = nullptr);

// `json_read` without the reason: nothing when the text is not one value within the nesting limit.
std::optional<Json> json_parse(std::string_view text);

// The member `key` of `object` when `object` is an object and the member a
// string; nothing otherwise.
const std::string* json_string_member(const Json& object, std::string_view key);

// Copy of `j` with the members of every object in ascending byte order of their keys,
// the form used for bodies the system assembles member by member.
Json json_sorted(const Json& j);

}  // namespace vistora
