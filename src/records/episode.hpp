#pragma once
// Episodes as the episode commands read, answer and accept them.
#include <cstdint>
#include <optional>
#include <string>

#include "core/json.hpp"
#include "db/sqlite.hpp"

namespace vistora {

// An `episode` row with the number of its shots (0 when the row has no
// `shot_count` column). `status` is not checked.
struct Episode {
  std::string id;
  std::string project_id;
  int64_t no = 0;
  std::optional<std::string> title;
  std::optional<std::string> logline;
  std::optional<std::string> script;
  std::optional<std::string> recap;
  std::string status;
  int64_t shot_count = 0;

  static Result<Episode> from_row(const Stmt& row);
  Json to_json() const;
};

// The argument `patch` of `episode_update`: a field not given keeps the stored value.
struct EpisodeUpdate {
  std::optional<std::string> title;
  std::optional<std::string> logline;
  std::optional<std::string> script;
  std::optional<std::string> recap;
  std::optional<std::string> status;

  static Expected<EpisodeUpdate, std::string> from_json(const Json& v);
};

// An episode text proposed by the language model; never stored by itself.
// `recap` comes before `script`, unlike `Episode`.
struct EpisodeDraft {
  std::string title;
  std::string logline;
  std::string recap;
  std::string script;

  Json to_json() const;
};

}  // namespace vistora
