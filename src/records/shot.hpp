#pragma once
// Shots, the assets picked for them and their takes, as the shot commands read,
// answer and accept them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "db/sqlite.hpp"

namespace vistora {

// One `shot` row. Written only as part of `ShotDetail`.
struct Shot {
  std::string id;
  std::string episode_id;
  int64_t scene_no = 0;
  int64_t shot_no = 0;
  std::string order_key;
  int64_t duration_s = 0;
  std::string action_prompt;
  std::optional<std::string> dialogue;
  std::string gen_mode;
  std::optional<std::string> selected_take_id;

  static Result<Shot> from_row(const Stmt& row);
};

// A `shot_asset` row with the picked asset's name and kind joined in; those two
// are empty when the row has no such columns.
struct ShotAsset {
  std::string shot_id;
  std::string asset_id;
  int64_t asset_version = 0;
  std::optional<std::string> variant_key;
  std::string name;
  std::string kind;

  static Result<ShotAsset> from_row(const Stmt& row);
  Json to_json() const;
};

// One `take` row: a generated video or picture. `shot_id` is absent for a
// picture made for an asset.
struct Take {
  std::string id;
  std::optional<std::string> shot_id;
  std::string task_id;
  std::string file_path;
  std::optional<std::string> thumb_path;
  std::optional<double> duration_s;
  std::optional<std::string> sha256;
  int64_t created_at = 0;

  static Result<Take> from_row(const Stmt& row);
  Json to_json() const;
};

// What the shot commands answer: the shot's own fields, flat, then its picks,
// its number of takes and the status of its newest generation task.
struct ShotDetail : Shot {
  std::vector<ShotAsset> assets;
  int64_t take_count = 0;
  std::optional<std::string> last_task_status;

  Json to_json() const;
  // The same object for the AI writing answers, every object's keys in
  // ascending byte order.
  Json to_json_value() const;
};

// The argument `patch` of `shot_update`; ranges and modes are not checked here.
struct ShotUpdate {
  std::optional<int64_t> scene_no;
  std::optional<int64_t> duration_s;
  std::optional<std::string> action_prompt;
  std::optional<std::string> dialogue;
  std::optional<std::string> gen_mode;

  static Expected<ShotUpdate, std::string> from_json(const Json& v);
};

// A shot as the language model proposes it, before it is numbered and stored.
// Durations and scene numbers are taken as given; the command corrects them.
struct SplitShot {
  int64_t scene_no = 0;
  int64_t duration_s = 0;
  std::vector<std::string> characters;
  std::string scene;
  std::vector<std::string> props;
  std::string action;
  std::string dialogue;

  // An object (other keys ignored) or an array of at most the seven fields by
  // position, any of them missing. Numbers must be whole JSON integers, names
  // arrays of strings, texts strings; anything else refuses the shot.
  static Expected<SplitShot, std::string> from_json_value(const Json& v);
  // An array of such shots; one refused shot refuses the list.
  static Expected<std::vector<SplitShot>, std::string> list_from_json_value(const Json& v);
};

// One element of the argument `picks` of `shot_set_assets`.
struct ShotAssetPick {
  std::string asset_id;
  std::optional<std::string> variant_key;

  static Expected<ShotAssetPick, std::string> from_json(const Json& v);
};

}  // namespace vistora
