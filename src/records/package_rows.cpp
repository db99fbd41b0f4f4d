#include "records/package_rows.hpp"

#include "records/fields.hpp"

namespace vistora {

namespace {

using records::field;

const auto kProjectFields = std::tuple{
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

const auto kAssetFields = std::tuple{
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

const auto kEpisodeFields = std::tuple{
    field("id", &PkEpisode::id),
    field("project_id", &PkEpisode::project_id),
    field("no", &PkEpisode::no),
    field("title", &PkEpisode::title),
    field("logline", &PkEpisode::logline),
    field("script", &PkEpisode::script),
    field("recap", &PkEpisode::recap),
    field("status", &PkEpisode::status),
};

const auto kShotAssetFields = std::tuple{
    field("shot_id", &PkShotAsset::shot_id),
    field("asset_id", &PkShotAsset::asset_id),
    field("asset_version", &PkShotAsset::asset_version),
    field("variant_key", &PkShotAsset::variant_key),
};

const auto kTaskFields = std::tuple{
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

const auto kTakeExportFields = std::tuple{
    field("scene_no", &TakeExportRow::scene_no),
    field("shot_no", &TakeExportRow::shot_no),
    field("take_id", &TakeExportRow::take_id),
    field("shot_id", &TakeExportRow::shot_id),
    field("file_path", &TakeExportRow::file_path),
    field("created_at", &TakeExportRow::created_at),
};

const auto kShotExportFields = std::tuple{
    field("scene_no", &ShotExportRow::scene_no),
    field("shot_no", &ShotExportRow::shot_no),
    field("duration_s", &ShotExportRow::duration_s),
    field("dialogue", &ShotExportRow::dialogue),
    field("file_path", &ShotExportRow::file_path),
};

}  // namespace

Result<PkProject> PkProject::from_row(const Stmt& row) { return records::read_row<PkProject>(row, kProjectFields); }

Result<PkAsset> PkAsset::from_row(const Stmt& row) { return records::read_row<PkAsset>(row, kAssetFields); }

Result<PkEpisode> PkEpisode::from_row(const Stmt& row) { return records::read_row<PkEpisode>(row, kEpisodeFields); }

Result<PkShotAsset> PkShotAsset::from_row(const Stmt& row) {
  return records::read_row<PkShotAsset>(row, kShotAssetFields);
}

Result<PkTask> PkTask::from_row(const Stmt& row) { return records::read_row<PkTask>(row, kTaskFields); }

Result<TakeExportRow> TakeExportRow::from_row(const Stmt& row) {
  return records::read_row<TakeExportRow>(row, kTakeExportFields);
}

Result<ShotExportRow> ShotExportRow::from_row(const Stmt& row) {
  return records::read_row<ShotExportRow>(row, kShotExportFields);
}

}  // namespace vistora
