#pragma once
// How every shot command reads a shot: the row alone, or the row with its picked
// assets, its number of takes and the status of its newest generation task.
#include <string>

#include "db/pool.hpp"
#include "records/shot.hpp"

namespace vistora {

// The shot's row. E_NOT_FOUND "shot" when the id names no shot; E_DB otherwise.
Result<Shot> shot_load(DbPool& pool, const std::string& id);

// The shot with its picks (characters, then scenes, then the rest; picks of
// deleted assets left out), its take count and its newest task's status.
Result<ShotDetail> shot_detail_build(DbPool& pool, Shot shot);

// `shot_load` then `shot_detail_build`.
Result<ShotDetail> shot_load_with_assets(DbPool& pool, const std::string& id);

}  // namespace vistora
