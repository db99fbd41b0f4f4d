/*
 * Checks the function that fills prompt templates and the templates themselves. Filling does not
 * report a wrong number of values, so a second table fixes how many placeholders each listed
 * template has, and a last test looks at one filled result.
 */
#include "commands/ai_prompts.hpp"

#include <gtest/gtest.h>

namespace vistora {
namespace {

// Only the two characters {} side by side count, so "{{}}" with "v" becomes "{v}". Inserted text
// is not searched again: "{}{}" with "{}" and "z" gives "{}z". Placeholders without a value stay,
// and surplus values are dropped.
TEST(PromptFill, ReplacesExactPlaceholdersInOrderInOnePass) {
  const struct {
    std::string_view tmpl;
    std::initializer_list<std::string_view> values;
    std::string out;
  } cases[] = {
      {"a{}b{}c", {"1", "2"}, "a1b2c"},
      {"{\"k\":{}}", {"v"}, "{\"k\":v}"},
      {"{x} { } {{}}", {"v"}, "{x} { } {v}"},
      {"{}", {"{}"}, "{}"},
      {"{}{}", {"{}", "z"}, "{}z"},
      {"{}-{}", {"only"}, "only-{}"},
      {"none", {"dropped"}, "none"},
      {"{}", {""}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(prompt_fill(c.tmpl, c.values), c.out) << c.tmpl;
}

// Change a count here only together with the values its caller passes; otherwise a literal {}
// stays in the prompt or a value is lost.
TEST(Prompts, EachTemplateHasTheNumberOfPlaceholdersItsCallerFills) {
  using namespace prompts;
  const std::pair<std::string_view, size_t> cases[] = {
      {kStoryHeader, 3},        {kStoryListLine, 2},        {kStoryRecapLine, 2},
      {kStoryCurrentEpisode, 3}, {kStoryNamingRule, 0},     {kSuggestProject, 2},
      {kSuggestAsset, 9},       {kPersonaClause, 0},        {kWriteScript, 3},
      {kWriteScriptContinue, 1}, {kWriteScriptFromScratch, 0}, {kWriteFull, 3},
      {kWriteFullContinue, 1},  {kWriteFullFromScratch, 0}, {kRecap, 3},
      {kStorySoFar, 3},         {kStorySoFarLine, 2},       {kReviewEpisode, 3},
      {kReviewShot, 4},         {kSplitShots, 5},           {kContinueShot, 7},
      {kExistingShotLine, 4},   {kShotDialogue, 1},         {kScriptReference, 1},
  };
  for (const auto& [tmpl, n] : cases) EXPECT_EQ(prompt_placeholders(tmpl), n) << tmpl.substr(0, 30);
}

TEST(Prompts, TheAssetTemplateEndsWithThePersonaClauseInsideItsExample) {
  std::string filled = prompt_fill(prompts::kSuggestAsset, {"t", "角色", "g", "l", "s", "角色", "n", "h",
                                                            prompts::kPersonaClause});
  EXPECT_TRUE(filled.ends_with("不含运镜)\",\"persona_prompt\":\"性格描述块(供 AI 写剧本参考: 性格/动机/说话方式, 60字内)\"}"))
      << filled;
  // The size is in UTF-8 bytes, where each Chinese character here takes three.
  EXPECT_EQ(prompts::kPersonaClause.size(), 97u);
}

}  // namespace
}  // namespace vistora
