#pragma once
// The video prompt of a shot, composed from the project's style, the shot's own
// text and the assets linked to it at their locked versions, with the reference
// pictures that go along. Pure: no storage, no settings, no failure.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/prompt.hpp"

namespace vistora {

// One linked asset as composition sees it. `ref_images` is the locked version's
// JSON text, read only while choosing pictures; `variant_text` is the variant
// the link picked, untrimmed.
struct PromptAsset {
  std::string asset_id;
  std::string kind;
  std::string name;
  std::string desc_prompt;
  std::string ref_images;
  std::optional<std::string> variant_text;
};

// Everything composition needs of one shot; the assets in ascending id. The
// last two fields are not composed but say where a generated take belongs.
struct ShotPromptContext {
  std::string style_prompt;
  std::string negative_prompt;
  std::vector<PromptAsset> assets;
  std::string action_prompt;
  std::optional<std::string> dialogue;
  std::string project_id;
  std::string episode_id;
};

// The variant a link picks: the member `key` of the `variant` JSON object when
// that member is a string; nothing in every other case.
std::optional<std::string> variant_text_of(const std::optional<std::string>& variant,
                                           const std::optional<std::string>& key);

// The reference-picture limit from the `video_ref_limit` setting's text: an
// optional "+" and decimal digits; anything else counts as 4, and 0 as 1.
uint64_t video_ref_limit_from(std::string_view text);

// The segments style, character, action, scene, prop, dialogue and negative in
// that order, joined by "\n", and one picture per character, scene and prop
// asset (in that order of kinds) while fewer than `ref_limit` (at least 1) are
// chosen; the names of assets whose picture did not fit go to `truncated`.
// Assets whose reference list is empty or unreadable give no picture.
ComposedPrompt prompt_compose(const ShotPromptContext& context, uint64_t ref_limit);

}  // namespace vistora
