/*
 * Composes JSON column texts and edits reference-image lists. `stored_ref_list` gives a list that
 * the three `ref_list_` functions take by value and return changed, so a caller must keep the
 * result. Elements stay generic JSON, which preserves keys unknown to this code.
 */
#include "records/column_json.hpp"

namespace vistora {

namespace {

// Stored elements are not validated on reading, so a non-object or a non-string `path` simply does
// not match.
bool has_path(const Json& entry, std::string_view path) {
  if (!entry.is_object()) return false;
  auto it = entry.find("path");
  return it != entry.end() && it->is_string() && it->get_ref<const std::string&>() == path;
}

bool is_primary(const Json& entry) {
  if (!entry.is_object()) return false;
  auto it = entry.find("primary");
  // Compares with a JSON boolean: 1 or "true" does not count as primary.
  return it != entry.end() && *it == true;
}

}  // namespace

std::string json_column_text(const Json& value) { return json_dump(json_sorted(value)); }

Json stored_ref_list(std::string_view text) {
  auto parsed = json_parse(text);
  if (!parsed || !parsed->is_array()) return Json::array();
  return *parsed;
}

Result<Json> ref_list_add(Json list, std::string_view path, std::string_view sha256,
                          const std::optional<std::string>& view) {
  if (list.size() >= kMaxRefImages) return app_err(code::REF_LIMIT, "max 9 reference images");
  Json entry = Json::object();
  entry["path"] = path;
  // Must be read before the `push_back` below, after which the list is no longer empty.
  entry["primary"] = list.empty();
  entry["sha256"] = sha256;
  entry["view"] = view ? Json(*view) : Json(nullptr);
  list.push_back(std::move(entry));
  return list;
}

Json ref_list_set_primary(Json list, std::string_view path) {
  for (auto& entry : list)
    if (entry.is_object()) entry["primary"] = has_path(entry, path);
  return list;
}

Json ref_list_remove(Json list, std::string_view path) {
  Json kept = Json::array();
  bool dropped_primary = false;
  for (auto& entry : list) {
    if (has_path(entry, path)) dropped_primary = dropped_primary || is_primary(entry);
    else kept.push_back(std::move(entry));
  }
  // Removing a primary "a" from a, b, c makes b primary; removing b leaves a as it was. If the
  // first remaining element is not an object, none is promoted.
  if (dropped_primary && !kept.empty() && kept.front().is_object()) kept.front()["primary"] = true;
  return kept;
}

}  // namespace vistora
