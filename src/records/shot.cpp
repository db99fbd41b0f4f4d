/*
 * Reads shots, picks and takes from rows, writes them as JSON and decodes the input of the shot
 * commands. Shots and takes use the shared row tables, so their rows match those of the package.
 * Command arguments go through `read_input`, whereas shots proposed by the language model go
 * through `read_proposed`, which has looser rules.
 */
#include "records/shot.hpp"

#include "records/fields.hpp"
#include "records/row_fields.hpp"

namespace vistora {

namespace {

using records::field;

const auto kShotAssetFields = std::tuple{
    field("shot_id", &ShotAsset::shot_id),
    field("asset_id", &ShotAsset::asset_id),
    field("asset_version", &ShotAsset::asset_version),
    field("variant_key", &ShotAsset::variant_key),
    field("name", &ShotAsset::name).may_be_missing(),
    field("kind", &ShotAsset::kind).may_be_missing(),
};

// Lists only what `ShotDetail` adds to `Shot`; the inherited fields come from `kShotRowFields`.
const auto kDetailFields = std::tuple{
    field("assets", &ShotDetail::assets),
    field("take_count", &ShotDetail::take_count),
    field("last_task_status", &ShotDetail::last_task_status),
};

const auto kUpdateFields = std::tuple{
    field("scene_no", &ShotUpdate::scene_no),
    field("duration_s", &ShotUpdate::duration_s),
    field("action_prompt", &ShotUpdate::action_prompt),
    field("dialogue", &ShotUpdate::dialogue),
    field("gen_mode", &ShotUpdate::gen_mode),
};

const auto kPickFields = std::tuple{
    field("asset_id", &ShotAssetPick::asset_id),
    field("variant_key", &ShotAssetPick::variant_key),
};

// The order matters for shots given as arrays: `[1, 5, ["Ann"], "Yard"]` sets `scene_no`,
// `duration_s`, `characters` and `scene`, and the last three fields are missing, which is allowed.
const auto kSplitShotFields = std::tuple{
    field("scene_no", &SplitShot::scene_no),
    field("duration_s", &SplitShot::duration_s),
    field("characters", &SplitShot::characters),
    field("scene", &SplitShot::scene),
    field("props", &SplitShot::props),
    field("action", &SplitShot::action),
    field("dialogue", &SplitShot::dialogue),
};

}  // namespace

Result<Shot> Shot::from_row(const Stmt& row) { return records::read_row<Shot>(row, records::kShotRowFields); }

Result<ShotAsset> ShotAsset::from_row(const Stmt& row) { return records::read_row<ShotAsset>(row, kShotAssetFields); }

Json ShotAsset::to_json() const { return records::write_object(*this, kShotAssetFields); }

Result<Take> Take::from_row(const Stmt& row) { return records::read_row<Take>(row, records::kTakeRowFields); }

Json Take::to_json() const { return records::write_object(*this, records::kTakeRowFields); }

Json ShotDetail::to_json() const {
  // The cast makes the writer see a plain `Shot`, the type this table points into. It is a
  // reference, so nothing is copied.
  Json out = records::write_object(static_cast<const Shot&>(*this), records::kShotRowFields);
  // Adds to the same object, so the ten shot entries come first and the three detail entries
  // follow at the same level.
  records::write_fields(out, *this, kDetailFields);
  return out;
}

// `to_json` begins with `id` and ends with `last_task_status`; after sorting, `action_prompt` is
// first and `take_count` last.
Json ShotDetail::to_json_value() const { return json_sorted(to_json()); }

Expected<ShotUpdate, std::string> ShotUpdate::from_json(const Json& v) {
  // The 5 matches the entries of `kUpdateFields`, as the 2 below matches `kPickFields`; change
  // each with its table.
  return records::read_input<ShotUpdate>(v, {"struct ShotUpdate", 5}, kUpdateFields);
}

Expected<ShotAssetPick, std::string> ShotAssetPick::from_json(const Json& v) {
  return records::read_input<ShotAssetPick>(v, {"struct ShotAssetPick", 2}, kPickFields);
}

Expected<SplitShot, std::string> SplitShot::from_json_value(const Json& v) {
  return records::read_proposed<SplitShot>(v, "struct SplitShot", kSplitShotFields);
}

Expected<std::vector<SplitShot>, std::string> SplitShot::list_from_json_value(const Json& v) {
  // The `type_identity` argument carries no data; it only tells `decode_value` which type to
  // produce.
  return records::decode_value(v, std::type_identity<std::vector<SplitShot>>{});
}

}  // namespace vistora
