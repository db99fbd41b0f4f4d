#pragma once
// Assets, their immutable versions and reference-image entries as the asset
// commands read, answer and accept them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "db/sqlite.hpp"

namespace vistora {

// An `asset` row with the fields of its head version and the number of shots
// that pick it. The last five come from the reading query's join and count and
// are empty, absent or 0 when the row has no such columns. `extra`, `ref_images`
// and `variant` are JSON texts, written as JSON strings.
struct Asset {
  std::string id;
  std::string project_id;
  std::string kind;
  std::string name;
  std::optional<std::string> name_en;
  int64_t head_version = 0;
  std::optional<std::string> extra;
  int64_t created_at = 0;
  int64_t updated_at = 0;
  std::string desc_prompt;
  std::optional<std::string> persona_prompt;
  std::string ref_images;
  std::optional<std::string> variant;
  int64_t ref_count = 0;

  static Result<Asset> from_row(const Stmt& row);
  Json to_json() const;
};

// One `asset_version` row; every column must be in the result row.
struct AssetVersion {
  std::string asset_id;
  int64_t version = 0;
  std::string desc_prompt;
  std::optional<std::string> persona_prompt;
  std::string ref_images;
  std::optional<std::string> variant;
  std::optional<std::string> note;
  int64_t created_at = 0;

  static Result<AssetVersion> from_row(const Stmt& row);
  Json to_json() const;
};

// An asset with its versions, newest first; written as one flat object, the
// asset's keys followed by `versions`.
struct AssetDetail : Asset {
  std::vector<AssetVersion> versions;

  Json to_json() const;
};

struct AssetDeleteCheck {
  int64_t ref_count = 0;
  bool deletable = false;  // exactly when no shot picks the asset

  Json to_json() const;
};

struct AssetSuggestion {
  std::string desc_prompt;
  std::optional<std::string> persona_prompt;

  Json to_json() const;
};

// The argument `input` of `asset_create`. The JSON value fields hold whatever
// the caller gave; `kind` and `name` are checked by the command.
struct AssetCreate {
  std::string project_id;
  std::string kind;
  std::string name;
  std::optional<std::string> name_en;
  std::string desc_prompt;
  std::optional<std::string> persona_prompt;
  std::optional<Json> ref_images;
  std::optional<Json> variant;
  std::optional<Json> extra;
  std::optional<std::string> note;

  static Expected<AssetCreate, std::string> from_json(const Json& v);
};

// The argument `patch` of `asset_update`: `name`, `name_en` and `extra` change
// the asset row; the four version fields, when any is given, make a new version.
struct AssetUpdate {
  std::optional<std::string> name;
  std::optional<std::string> name_en;
  std::optional<Json> extra;
  std::optional<std::string> desc_prompt;
  std::optional<std::string> persona_prompt;
  std::optional<Json> ref_images;
  std::optional<Json> variant;
  std::optional<std::string> note;

  static Expected<AssetUpdate, std::string> from_json(const Json& v);
};

// One reference image of a version as prompt composition reads it; the stored
// object's `sha256` is not read.
struct RefEntry {
  std::string path;
  std::optional<std::string> view;
  bool primary = false;

  // One entry: an object by key, or [path, view, primary] of which only `path` is needed.
  static Expected<RefEntry, std::string> from_json(const Json& v);
};

// Reads a `ref_images` text as a list of entries. Any fault refuses the whole
// list, a key given twice in an entry included.
Expected<std::vector<RefEntry>, std::string> ref_entries_from_text(std::string_view text);

// The entry that stands for the asset in a prompt: the first primary one, else
// the first; null for an empty list.
const RefEntry* main_ref_entry(const std::vector<RefEntry>& entries);

}  // namespace vistora
