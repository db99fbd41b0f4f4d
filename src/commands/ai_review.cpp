// The AI reviews of an episode's script and of one shot. They write nothing:
// the interface offers the revised text and saves what the user keeps.
#include "commands/ai_prompts.hpp"
#include "commands/registry.hpp"
#include "commands/shot.hpp"
#include "commands/writing_context.hpp"
#include "core/text.hpp"
#include "records/account.hpp"
#include "services/llm.hpp"

namespace vistora {

namespace {

// Asks the reviewer and reads its answer; a reply that is JSON but no review
// in the accepted forms is answered as the empty review.
Result<ReviewResult> review(App& app, std::string prompt, int64_t max_tokens) {
  std::string reply = TRY(llm_complete(app, llm_messages(kReviewerSystemPrompt, std::move(prompt)), true, max_tokens));
  Json value = TRY(llm_extract_json(reply));
  auto result = ReviewResult::from_json_value(value);
  return result.ok() ? std::move(result).value() : ReviewResult{};
}

Result<ReviewResult> episode_ai_review(App& app, const std::string& episode_id) {
  auto context = TRY(episode_context_load(*app.state.pool, episode_id));
  std::string story = TRY(story_context_build(*app.state.pool, context));
  std::string script = context.episode_script.value_or("");
  if (trim_ws(script).empty()) return app_err_param("script is empty");
  return review(app, prompt_fill(prompts::kReviewEpisode, {story, std::to_string(context.episode_no), script}), 4000);
}

Result<ReviewResult> shot_ai_review(App& app, const std::string& shot_id) {
  Shot shot = TRY(shot_load(*app.state.pool, shot_id));
  auto context = TRY(episode_context_load(*app.state.pool, shot.episode_id));
  std::string story = TRY(story_context_build(*app.state.pool, context));
  return review(app,
                prompt_fill(prompts::kReviewShot, {story, std::to_string(shot.scene_no), shot.action_prompt,
                                                   text_or_none(shot.dialogue)}),
                2000);
}

}  // namespace

void register_ai_review_commands(CommandTable& table) {
  table.add("episode_ai_review", {"episodeId"}, episode_ai_review);
  table.add("shot_ai_review", {"shotId"}, shot_ai_review);
}

}  // namespace vistora
