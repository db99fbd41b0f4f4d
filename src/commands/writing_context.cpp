/*
 * Gathers what a writing prompt needs to know of an episode and renders it as text.
 * episode_context_load reads the episode and its project into one EpisodeContext;
 * story_context_build takes that context, reads the project's episodes and assets, and appends the
 * sections in a fixed order: header, characters, scenes, props, earlier recaps, current episode,
 * naming rule. Sections with nothing to list are dropped together with their heading.
 */
#include "commands/writing_context.hpp"

#include "commands/ai_prompts.hpp"
#include "commands/workspace.hpp"

namespace vistora {

// Only an absent value is replaced; an empty text is passed on as it is.
std::string text_or_none(const std::optional<std::string>& value) {
  return value ? *value : std::string(prompts::kNone);
}

Result<EpisodeContext> episode_context_load(DbPool& pool, const std::string& episode_id) {
  // The episode comes first because only its row tells which project to load.
  Episode episode = TRY(episode_load(pool, episode_id));
  Project project = TRY(project_load(pool, episode.project_id));
  // Filled by position, so the values must follow the field order of EpisodeContext.
  return EpisodeContext{project.id,           project.title,         project.genre,
                        project.logline,      episode.no,            std::move(episode.title),
                        std::move(episode.logline), std::move(episode.script)};
}

namespace {

// A heading followed by one line per asset, or nothing when there are none.
// Characters are described by their persona, scenes and props by their look.
void append_asset_block(std::string& out, std::string_view heading, const std::vector<Asset>& assets) {
  if (assets.empty()) return;
  out += heading;
  for (const auto& a : assets) {
    std::string text = a.kind == "character" ? text_or_none(a.persona_prompt) : a.desc_prompt;
    out += prompt_fill(prompts::kStoryListLine, {a.name, text});
  }
}

}  // namespace

Result<std::string> story_context_build(DbPool& pool, const EpisodeContext& context) {
  auto episodes = TRY(project_episodes(pool, context.project_id));
  auto characters = TRY(project_assets(pool, context.project_id, "character"));
  auto scenes = TRY(project_assets(pool, context.project_id, "scene"));
  auto props = TRY(project_assets(pool, context.project_id, "prop"));

  std::string out = prompt_fill(prompts::kStoryHeader, {context.project_title, text_or_none(context.project_genre),
                                                        text_or_none(context.project_logline)});
  append_asset_block(out, prompts::kStoryCharactersHeading, characters);
  append_asset_block(out, prompts::kStoryScenesHeading, scenes);
  append_asset_block(out, prompts::kStoryPropsHeading, props);

  // Collected apart from `out`, so the heading is written only if a line exists. For episode 4 the
  // recaps of 1 to 3 count, and one that is missing or empty is passed over.
  std::string recaps;
  for (const auto& e : episodes)
    if (e.no < context.episode_no && e.recap && !e.recap->empty())
      recaps += prompt_fill(prompts::kStoryRecapLine, {std::to_string(e.no), *e.recap});
  if (!recaps.empty()) out.append(prompts::kStoryRecapsHeading).append(recaps);

  out += prompt_fill(prompts::kStoryCurrentEpisode,
                     {std::to_string(context.episode_no),
                      context.episode_title.value_or(std::string(prompts::kUntitledEpisode)),
                      text_or_none(context.episode_logline)});
  // Added only when at least one asset was listed above.
  if (!characters.empty() || !scenes.empty() || !props.empty()) out += prompts::kStoryNamingRule;
  return out;
}

}  // namespace vistora
