#pragma once
// The user prompts of the AI writing commands, kept as data in one place. Each
// template holds `{}` placeholders filled in order by `prompt_fill`; every other
// brace belongs to the text (the templates show the model JSON examples).
#include <initializer_list>
#include <string>
#include <string_view>

namespace vistora::prompts {

// Story context, the block at the top of the writing and review prompts.
extern const std::string_view kStoryHeader;
extern const std::string_view kStoryCharactersHeading;
extern const std::string_view kStoryScenesHeading;
extern const std::string_view kStoryPropsHeading;
extern const std::string_view kStoryRecapsHeading;
extern const std::string_view kStoryListLine;
extern const std::string_view kStoryRecapLine;
extern const std::string_view kStoryCurrentEpisode;
extern const std::string_view kStoryNamingRule;
extern const std::string_view kUntitledEpisode;

// Suggestions for a new project and for an asset.
extern const std::string_view kSuggestProject;
extern const std::string_view kSuggestAsset;
extern const std::string_view kPersonaClause;
extern const std::string_view kAnyGenre;
extern const std::string_view kNameToInvent;

// Script writing.
extern const std::string_view kWriteScript;
extern const std::string_view kWriteScriptContinue;
extern const std::string_view kWriteScriptFromScratch;
extern const std::string_view kWriteFull;
extern const std::string_view kWriteFullContinue;
extern const std::string_view kWriteFullFromScratch;

// Recaps.
extern const std::string_view kRecap;
extern const std::string_view kStorySoFar;
extern const std::string_view kStorySoFarLine;

// Reviews.
extern const std::string_view kReviewEpisode;
extern const std::string_view kReviewShot;

// Shots.
extern const std::string_view kSplitShots;
extern const std::string_view kContinueShot;
extern const std::string_view kNoShotsYet;
extern const std::string_view kExistingShotLine;
extern const std::string_view kShotDialogue;
extern const std::string_view kScriptReference;

// Written where an optional value is absent.
inline constexpr std::string_view kNone = "-";

}  // namespace vistora::prompts

namespace vistora {

// `tmpl` with each exact "{}" replaced by the next of `values`, in one pass, so
// a value that itself holds "{}" stays as it is. Placeholders beyond the values
// are kept; values beyond the placeholders are dropped.
std::string prompt_fill(std::string_view tmpl, std::initializer_list<std::string_view> values);

// The number of "{}" placeholders in `tmpl`.
size_t prompt_placeholders(std::string_view tmpl);

}  // namespace vistora
