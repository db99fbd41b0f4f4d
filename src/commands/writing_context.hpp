#pragma once
// What the AI writing commands tell the model about one episode: the episode
// with its project, and the story context at the top of their prompts.
#include <cstdint>
#include <optional>
#include <string>

#include "db/pool.hpp"

namespace vistora {

// An optional field is absent when its column is NULL; "" is a present value.
struct EpisodeContext {
  std::string project_id;
  std::string project_title;
  std::optional<std::string> project_genre;
  std::optional<std::string> project_logline;
  int64_t episode_no = 0;
  std::optional<std::string> episode_title;
  std::optional<std::string> episode_logline;
  std::optional<std::string> episode_script;
};

// The episode `episode_id` with its project. E_NOT_FOUND "episode" when the id
// names none; E_DB otherwise. Only reads.
Result<EpisodeContext> episode_context_load(DbPool& pool, const std::string& episode_id);

// The story context: the drama's title, genre and logline; the characters,
// scenes and props of the project under the names the script must use (voices
// never); the recaps of the earlier episodes; the current episode; and, when
// any asset is listed, the rule that no other names may be invented. Ends with
// a line break. A missing value shows as "-". E_DB when a read fails. Only reads.
Result<std::string> story_context_build(DbPool& pool, const EpisodeContext& context);

// `value`, or "-" when it is absent.
std::string text_or_none(const std::optional<std::string>& value);

}  // namespace vistora
