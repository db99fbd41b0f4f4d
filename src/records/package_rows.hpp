#pragma once
// Whole rows as the package export reads them, carried exactly as stored (JSON
// columns as their text, valid or not), and the rows of the side exports.
#include <cstdint>
#include <optional>
#include <string>

#include "db/sqlite.hpp"
#include "records/asset.hpp"
#include "records/shot.hpp"

namespace vistora {

struct PkProject {
  std::string id;
  std::string title;
  std::optional<std::string> title_en;
  std::optional<std::string> genre;
  std::optional<std::string> logline;
  std::string aspect_ratio;
  std::string style_prompt;
  std::string negative_prompt;
  std::string media_root;
  int64_t created_at = 0;
  int64_t updated_at = 0;
  int64_t archived = 0;

  static Result<PkProject> from_row(const Stmt& row);
};

struct PkAsset {
  std::string id;
  std::string project_id;
  std::string kind;
  std::string name;
  std::optional<std::string> name_en;
  int64_t head_version = 0;
  std::optional<std::string> extra;
  int64_t created_at = 0;
  int64_t updated_at = 0;

  static Result<PkAsset> from_row(const Stmt& row);
};

// These rows are read whole already by their own records.
using PkAssetVersion = AssetVersion;
using PkShot = Shot;
using PkTake = Take;

struct PkEpisode {
  std::string id;
  std::string project_id;
  int64_t no = 0;
  std::optional<std::string> title;
  std::optional<std::string> logline;
  std::optional<std::string> script;
  std::optional<std::string> recap;
  std::string status;

  static Result<PkEpisode> from_row(const Stmt& row);
};

struct PkShotAsset {
  std::string shot_id;
  std::string asset_id;
  int64_t asset_version = 0;
  std::optional<std::string> variant_key;

  static Result<PkShotAsset> from_row(const Stmt& row);
};

// A whole `gen_task` row, the request snapshot text included.
struct PkTask {
  std::string id;
  std::string kind;
  std::string target_type;
  std::string target_id;
  std::string provider;
  std::string request;
  std::optional<std::string> provider_task_id;
  std::string status;
  std::optional<std::string> error_code;
  std::optional<std::string> error_msg;
  std::optional<int64_t> cost_credits;
  std::optional<std::string> billing_mode;
  int64_t created_at = 0;
  int64_t updated_at = 0;

  static Result<PkTask> from_row(const Stmt& row);
};

// A shot of an episode joined to its selected take, for copying the take files.
struct TakeExportRow {
  int64_t scene_no = 0;
  int64_t shot_no = 0;
  std::string take_id;
  std::string shot_id;
  std::string file_path;
  int64_t created_at = 0;

  static Result<TakeExportRow> from_row(const Stmt& row);
};

// A shot of an episode with its line and the file of its selected take, absent
// when there is none or the take is gone.
struct ShotExportRow {
  int64_t scene_no = 0;
  int64_t shot_no = 0;
  int64_t duration_s = 0;
  std::optional<std::string> dialogue;
  std::optional<std::string> file_path;

  static Result<ShotExportRow> from_row(const Stmt& row);
};

}  // namespace vistora
