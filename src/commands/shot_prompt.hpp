#pragma once
// What prompt composition reads of the database, shared by the preview of a
// shot's prompt and by its generation.
#include <cstdint>

#include "db/pool.hpp"
#include "records/shot.hpp"
#include "services/prompt_compose.hpp"

namespace vistora {

// The shot's project style and its linked assets at their locked versions, in
// ascending asset id; links whose asset or version row is gone are left out.
// E_NOT_FOUND "row not found" when the shot's episode or its project is missing.
Result<ShotPromptContext> shot_prompt_context_load(DbPool& pool, const Shot& shot);

// The setting `video_ref_limit` (default 4) as a limit of at least 1; never fails.
uint64_t video_ref_limit_get(DbPool& pool);

}  // namespace vistora
