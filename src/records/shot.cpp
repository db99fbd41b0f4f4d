#include "records/shot.hpp"

#include "records/fields.hpp"

namespace vistora {

namespace {

using records::field;

const auto kShotFields = std::tuple{
    field("id", &Shot::id),
    field("episode_id", &Shot::episode_id),
    field("scene_no", &Shot::scene_no),
    field("shot_no", &Shot::shot_no),
    field("order_key", &Shot::order_key),
    field("duration_s", &Shot::duration_s),
    field("action_prompt", &Shot::action_prompt),
    field("dialogue", &Shot::dialogue),
    field("gen_mode", &Shot::gen_mode),
    field("selected_take_id", &Shot::selected_take_id),
};

const auto kShotAssetFields = std::tuple{
    field("shot_id", &ShotAsset::shot_id),
    field("asset_id", &ShotAsset::asset_id),
    field("asset_version", &ShotAsset::asset_version),
    field("variant_key", &ShotAsset::variant_key),
    field("name", &ShotAsset::name).may_be_missing(),
    field("kind", &ShotAsset::kind).may_be_missing(),
};

const auto kTakeFields = std::tuple{
    field("id", &Take::id),
    field("shot_id", &Take::shot_id),
    field("task_id", &Take::task_id),
    field("file_path", &Take::file_path),
    field("thumb_path", &Take::thumb_path),
    field("duration_s", &Take::duration_s),
    field("sha256", &Take::sha256),
    field("created_at", &Take::created_at),
};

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

}  // namespace

Result<Shot> Shot::from_row(const Stmt& row) { return records::read_row<Shot>(row, kShotFields); }

Result<ShotAsset> ShotAsset::from_row(const Stmt& row) { return records::read_row<ShotAsset>(row, kShotAssetFields); }

Json ShotAsset::to_json() const { return records::write_object(*this, kShotAssetFields); }

Result<Take> Take::from_row(const Stmt& row) { return records::read_row<Take>(row, kTakeFields); }

Json Take::to_json() const { return records::write_object(*this, kTakeFields); }

Json ShotDetail::to_json() const {
  Json out = records::write_object(static_cast<const Shot&>(*this), kShotFields);
  records::write_fields(out, *this, kDetailFields);
  return out;
}

Json ShotDetail::to_json_value() const { return json_sorted(to_json()); }

Expected<ShotUpdate, std::string> ShotUpdate::from_json(const Json& v) {
  return records::read_input<ShotUpdate>(v, {"struct ShotUpdate", 5}, kUpdateFields);
}

Expected<ShotAssetPick, std::string> ShotAssetPick::from_json(const Json& v) {
  return records::read_input<ShotAssetPick>(v, {"struct ShotAssetPick", 2}, kPickFields);
}

}  // namespace vistora
