#pragma once
// The JSON texts the system keeps in the columns `extra`, `variant` and
// `ref_images`, and the changes the reference-image commands make to a stored list.
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/json.hpp"

namespace vistora {

inline constexpr size_t kMaxRefImages = 9;

// The text stored for a value the system composes: compact, with the members of
// every object in ascending byte order of their keys.
std::string json_column_text(const Json& value);

// A stored `ref_images` text as a generic list whose elements are kept with all
// their keys; a text that is not a JSON array is an empty list.
Json stored_ref_list(std::string_view text);

// Appends {path, primary, sha256, view}, primary exactly when the list was empty.
// Fails with E_REF_LIMIT "max 9 reference images" when 9 or more are there.
Result<Json> ref_list_add(Json list, std::string_view path, std::string_view sha256,
                          const std::optional<std::string>& view);

// Makes primary every entry whose `path` is `path`, and no other; so none is
// primary when no entry matches.
Json ref_list_set_primary(Json list, std::string_view path);

// Drops every entry whose `path` is `path`; when a primary one went and entries
// remain, the first remaining one becomes primary.
Json ref_list_remove(Json list, std::string_view path);

}  // namespace vistora
