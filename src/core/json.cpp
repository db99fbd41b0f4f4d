#include "core/json.hpp"

#include <algorithm>
#include <utility>
#include <vector>

namespace vistora {

namespace {

std::string too_deep() { return "JSON nested deeper than " + std::to_string(kJsonMaxDepth) + " levels"; }

// The parser's message without its internal exception tag ("[json.exception.parse_error.101] ").
std::string parse_reason(const Json::exception& e) {
  std::string_view reason = e.what();
  if (auto tag_end = reason.find("] "); tag_end != std::string_view::npos) reason.remove_prefix(tag_end + 2);
  return std::string(reason);
}

}  // namespace

std::string json_dump(const Json& j) {
  return j.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}

Expected<Json, std::string> json_read(std::string_view text, const JsonWatch& watch) {
  // The parser itself keeps its own stack and never recurses; a container that
  // opens too deep is dropped and remembered, and the whole value refused.
  bool deeper = false;
  auto bounded = [&](int depth, Json::parse_event_t event, Json& parsed) {
    bool opens = event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
    if (deeper || (opens && depth >= kJsonMaxDepth)) {
      deeper = true;
      return false;
    }
    return watch ? watch(depth, event, parsed) : true;
  };
  try {
    Json parsed = Json::parse(text.begin(), text.end(), bounded);
    if (deeper) return unexpected(too_deep());
    return parsed;
  } catch (const Json::exception& e) {
    if (deeper) return unexpected(too_deep());
    return unexpected(parse_reason(e));
  }
}

std::optional<Json> json_parse(std::string_view text) {
  auto read = json_read(text);
  if (!read.ok()) return std::nullopt;
  return std::move(read).value();
}

const std::string* json_string_member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

Json json_sorted(const Json& j) {
  // Built with a stack of its own rather than by recursion: each entry is a
  // container still to be filled and the source it copies.
  struct Pending {
    const Json* from;
    Json* to;
  };
  Json out;
  std::vector<Pending> pending{{&j, &out}};
  while (!pending.empty()) {
    auto [from, to] = pending.back();
    pending.pop_back();
    if (from->is_array()) {
      *to = Json::array();
      for (size_t i = 0; i < from->size(); ++i) to->push_back(nullptr);
      for (size_t i = 0; i < from->size(); ++i) pending.push_back({&(*from)[i], &(*to)[i]});
    } else if (from->is_object()) {
      std::vector<const std::string*> keys;
      for (auto it = from->begin(); it != from->end(); ++it) keys.push_back(&it.key());
      std::sort(keys.begin(), keys.end(), [](auto* a, auto* b) { return *a < *b; });
      *to = Json::object();
      for (auto* k : keys) (*to)[*k] = nullptr;
      for (auto* k : keys) pending.push_back({&from->at(*k), &(*to)[*k]});
    } else {
      *to = *from;
    }
  }
  return out;
}

}  // namespace vistora
