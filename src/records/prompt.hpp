#pragma once
// Records of prompt composition, the picture library and the style library.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "db/sqlite.hpp"

namespace vistora {

// An asset picked for a shot, at the version locked in the pick, as prompt
// composition reads it. `ref_images` and `variant` are passed on unparsed.
struct ShotPromptAsset {
  std::string asset_id;
  std::string kind;
  std::string name;
  std::string desc_prompt;
  std::string ref_images;
  std::optional<std::string> variant;
  std::optional<std::string> variant_key;

  static Result<ShotPromptAsset> from_row(const Stmt& row);
};

// One labelled section of a composed prompt: `style`, `character`, `action`,
// `scene`, `prop`, `dialogue` or `negative`.
struct PromptSegment {
  std::string kind;
  std::string text;

  Json to_json() const;
};

// A reference picture chosen for a composed prompt.
struct PromptRefImage {
  std::string asset_id;
  std::string asset_name;
  std::string kind;
  std::string path;
  std::optional<std::string> view;

  Json to_json() const;
};

// The answer of `shot_compose_prompt`. `truncated` names the assets whose
// pictures were dropped for `ref_limit`.
struct ComposedPrompt {
  std::string text;
  std::vector<PromptSegment> segments;
  std::vector<PromptRefImage> ref_images;
  uint64_t ref_limit = 0;
  std::vector<std::string> truncated;

  Json to_json() const;
};

// One generated picture of a project, as `gen_library_list` answers it.
struct GenLibraryItem {
  std::string id;
  std::string file_path;
  std::optional<std::string> thumb_path;
  int64_t created_at = 0;

  static Result<GenLibraryItem> from_row(const Stmt& row);
  Json to_json() const;
};

// One style of the library cached from the cloud; `image_url` is empty, never
// null, when the cloud gave none.
struct Style {
  std::string id;
  std::string name;
  std::string prompt;
  std::string image_url;

  static Result<Style> from_row(const Stmt& row);
  Json to_json() const;
};

}  // namespace vistora
