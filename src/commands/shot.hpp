#pragma once
// How every shot command reads a shot: the row alone, or the row with its picked
// assets, its number of takes and the status of its newest generation task.
#include <string>

#include "db/pool.hpp"
#include "records/shot.hpp"

namespace vistora {

// The number a shot appended to the episode gets: one more than its highest,
// 1 for an episode without shots. Read it inside the write transaction that
// inserts the shot, so two appends at once never share a number. E_DB.
Result<int64_t> shot_next_no(Conn& conn, const std::string& episode_id);

// The order key of shot number `shot_no`: six digits with leading zeros (shot
// numbers sort as text); larger numbers are written whole.
std::string shot_order_key(int64_t shot_no);

// The shot's row. E_NOT_FOUND "shot" when the id names no shot; E_DB otherwise.
Result<Shot> shot_load(DbPool& pool, const std::string& id);

// The shot with its picks (characters, then scenes, then the rest; picks of
// deleted assets left out), its take count and its newest task's status.
Result<ShotDetail> shot_detail_build(DbPool& pool, Shot shot);

// `shot_load` then `shot_detail_build`.
Result<ShotDetail> shot_load_with_assets(DbPool& pool, const std::string& id);

}  // namespace vistora
