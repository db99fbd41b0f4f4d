/*
 * Fills the package and side export records from statement rows. Each `from_row` pairs its record
 * type with one field table and returns the result of `read_row`, failures included. The package
 * rows use the shared tables of row_fields.hpp, while the two export rows have tables of their own
 * here.
 */
#include "records/package_rows.hpp"

#include "records/fields.hpp"
#include "records/row_fields.hpp"

namespace vistora {

namespace {

using records::field;

const auto kTakeExportFields = std::tuple{
    field("scene_no", &TakeExportRow::scene_no),
    field("shot_no", &TakeExportRow::shot_no),
    field("take_id", &TakeExportRow::take_id),
    field("shot_id", &TakeExportRow::shot_id),
    field("file_path", &TakeExportRow::file_path),
    field("created_at", &TakeExportRow::created_at),
};

// `dialogue` and `file_path` point to optional members, so a shot without a selected take can
// still be carried; `TakeExportRow` has a plain `file_path` instead.
const auto kShotExportFields = std::tuple{
    field("scene_no", &ShotExportRow::scene_no),
    field("shot_no", &ShotExportRow::shot_no),
    field("duration_s", &ShotExportRow::duration_s),
    field("dialogue", &ShotExportRow::dialogue),
    field("file_path", &ShotExportRow::file_path),
};

}  // namespace

// The same table writes the project in `data.json`, so a changed entry alters both the row read
// and the file.
Result<PkProject> PkProject::from_row(const Stmt& row) {
  return records::read_row<PkProject>(row, records::kProjectRowFields);
}

Result<PkAsset> PkAsset::from_row(const Stmt& row) { return records::read_row<PkAsset>(row, records::kAssetRowFields); }

Result<PkEpisode> PkEpisode::from_row(const Stmt& row) {
  return records::read_row<PkEpisode>(row, records::kEpisodeRowFields);
}

Result<PkShotAsset> PkShotAsset::from_row(const Stmt& row) {
  return records::read_row<PkShotAsset>(row, records::kShotAssetRowFields);
}

Result<PkTask> PkTask::from_row(const Stmt& row) { return records::read_row<PkTask>(row, records::kTaskRowFields); }

Result<TakeExportRow> TakeExportRow::from_row(const Stmt& row) {
  return records::read_row<TakeExportRow>(row, kTakeExportFields);
}

Result<ShotExportRow> ShotExportRow::from_row(const Stmt& row) {
  return records::read_row<ShotExportRow>(row, kShotExportFields);
}

}  // namespace vistora
