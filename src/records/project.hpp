#pragma once
// Projects as the project commands read, answer and accept them.
#include <cstdint>
#include <optional>
#include <string>

#include "core/json.hpp"
#include "db/sqlite.hpp"

namespace vistora {

// A `project` row with the numbers of its episodes and assets. The counts come
// from the reading query and are 0 when the row has no such columns.
struct Project {
  std::string id;
  std::string title;
  std::optional<std::string> title_en;
  std::optional<std::string> genre;
  std::optional<std::string> logline;
  std::string aspect_ratio;
  std::string style_prompt;
  std::string negative_prompt;
  std::string media_root;
  int64_t created_at = 0;
  int64_t updated_at = 0;
  int64_t archived = 0;
  int64_t episode_count = 0;
  int64_t asset_count = 0;

  static Result<Project> from_row(const Stmt& row);
  Json to_json() const&;
  Json to_json() &&;
};

// The argument `input` of `project_create`. An empty title is read as given;
// the command decides what it leads to.
struct ProjectCreate {
  std::string title;
  std::optional<std::string> title_en;
  std::optional<std::string> genre;
  std::optional<std::string> logline;
  std::optional<std::string> aspect_ratio;
  std::optional<std::string> style_prompt;
  std::optional<std::string> negative_prompt;

  static Expected<ProjectCreate, std::string> from_json(const Json& v);
};

// The argument `patch` of `project_update`: a field not given keeps the stored
// value, so no column can be set back to NULL.
struct ProjectUpdate {
  std::optional<std::string> title;
  std::optional<std::string> title_en;
  std::optional<std::string> genre;
  std::optional<std::string> logline;
  std::optional<std::string> aspect_ratio;
  std::optional<std::string> style_prompt;
  std::optional<std::string> negative_prompt;

  static Expected<ProjectUpdate, std::string> from_json(const Json& v);
};

}  // namespace vistora
