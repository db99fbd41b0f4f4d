/*
 * Ties the stored names of eight kinds of row to the members that hold them. The tables are
 * `inline` constants, so every source file that includes them shares one object per table. Package
 * writing follows the order of the entries, and some tables also shape command answers, so an edit
 * here can reach further than the package.
 */
#pragma once
// Field tables of the whole rows that a project package carries, one per table
// and column for column: the row readers, the package file's writer and reader
// and the row inserts of an import all come from these.
#include <tuple>

#include "records/fields.hpp"
#include "records/package_rows.hpp"

namespace vistora::records {

// Has the same twelve entries as the start of `kProjectFields` in project.cpp. The episode and
// asset counts are left out because they come from a query and are not stored columns.
inline const auto kProjectRowFields = std::tuple{
    field("id", &PkProject::id),
    field("title", &PkProject::title),
    field("title_en", &PkProject::title_en),
    field("genre", &PkProject::genre),
    field("logline", &PkProject::logline),
    field("aspect_ratio", &PkProject::aspect_ratio),
    field("style_prompt", &PkProject::style_prompt),
    field("negative_prompt", &PkProject::negative_prompt),
    field("media_root", &PkProject::media_root),
    field("created_at", &PkProject::created_at),
    field("updated_at", &PkProject::updated_at),
    field("archived", &PkProject::archived),
};

// `name_en` and `extra` are optional members, so an absent value stays distinct from an empty
// string.
inline const auto kAssetRowFields = std::tuple{
    field("id", &PkAsset::id),
    field("project_id", &PkAsset::project_id),
    field("kind", &PkAsset::kind),
    field("name", &PkAsset::name),
    field("name_en", &PkAsset::name_en),
    field("head_version", &PkAsset::head_version),
    field("extra", &PkAsset::extra),
    field("created_at", &PkAsset::created_at),
    field("updated_at", &PkAsset::updated_at),
};

// Points into `AssetVersion` directly, as `PkAssetVersion` is just an alias of it.
inline const auto kAssetVersionRowFields = std::tuple{
    field("asset_id", &AssetVersion::asset_id),
    field("version", &AssetVersion::version),
    field("desc_prompt", &AssetVersion::desc_prompt),
    field("persona_prompt", &AssetVersion::persona_prompt),
    field("ref_images", &AssetVersion::ref_images),
    field("variant", &AssetVersion::variant),
    field("note", &AssetVersion::note),
    field("created_at", &AssetVersion::created_at),
};

// The order runs along each line before going down: `id`, `project_id`, `no`, then `title`.
inline const auto kEpisodeRowFields = std::tuple{
    field("id", &PkEpisode::id),       field("project_id", &PkEpisode::project_id), field("no", &PkEpisode::no),
    field("title", &PkEpisode::title), field("logline", &PkEpisode::logline),       field("script", &PkEpisode::script),
    field("recap", &PkEpisode::recap), field("status", &PkEpisode::status),
};

// Also used by `Shot::from_row` and `ShotDetail::to_json`, so a new entry appears in the shot
// commands' answers as well as in the package.
inline const auto kShotRowFields = std::tuple{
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

// Only the pick's own columns. The joined `name` and `kind` belong to `ShotAsset`, which has a
// separate table in shot.cpp.
inline const auto kShotAssetRowFields = std::tuple{
    field("shot_id", &PkShotAsset::shot_id),
    field("asset_id", &PkShotAsset::asset_id),
    field("asset_version", &PkShotAsset::asset_version),
    field("variant_key", &PkShotAsset::variant_key),
};

// `request` is a string member, so its JSON goes into the package as quoted text and not as a
// nested object. `cost_credits` is optional, which keeps an unknown cost apart from a cost of 0.
inline const auto kTaskRowFields = std::tuple{
    field("id", &PkTask::id),
    field("kind", &PkTask::kind),
    field("target_type", &PkTask::target_type),
    field("target_id", &PkTask::target_id),
    field("provider", &PkTask::provider),
    field("request", &PkTask::request),
    field("provider_task_id", &PkTask::provider_task_id),
    field("status", &PkTask::status),
    field("error_code", &PkTask::error_code),
    field("error_msg", &PkTask::error_msg),
    field("cost_credits", &PkTask::cost_credits),
    field("billing_mode", &PkTask::billing_mode),
    field("created_at", &PkTask::created_at),
    field("updated_at", &PkTask::updated_at),
};

// `Take::to_json` writes with this table too. `duration_s` is an optional double here, while a
// shot's is a whole number: a shot of 5 may have a take of 4.8 or one with no duration.
inline const auto kTakeRowFields = std::tuple{
    field("id", &Take::id),
    field("shot_id", &Take::shot_id),
    field("task_id", &Take::task_id),
    field("file_path", &Take::file_path),
    field("thumb_path", &Take::thumb_path),
    field("duration_s", &Take::duration_s),
    field("sha256", &Take::sha256),
    field("created_at", &Take::created_at),
};

}  // namespace vistora::records
