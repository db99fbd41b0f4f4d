// The AI writing commands that answer text: suggestions for a new project and
// for an asset, episode scripts and recaps. Only `episode_ai_recap` writes.
#include <array>

#include "commands/ai_prompts.hpp"
#include "commands/registry.hpp"
#include "commands/workspace.hpp"
#include "commands/writing_context.hpp"
#include "core/text.hpp"
#include "records/account.hpp"
#include "records/asset.hpp"
#include "records/episode.hpp"
#include "services/llm.hpp"

namespace vistora {

namespace {

// Ties the `kind` a caller sends to the Chinese word the prompt uses for it, and says whether the
// prompt also asks for a persona.
struct AssetKindLabel {
  std::string_view kind, label;
  bool asks_persona;
};

// Narrower than the kinds `asset_create` accepts: "voice" has no row here, so `asset_ai_suggest`
// refuses it as a bad parameter.
constexpr std::array<AssetKindLabel, 3> kSuggestableKinds = {{
    {"character", "角色", true},
    {"scene", "场景", false},
    {"prop", "道具", false},
}};

// Lets a reply that lacks a member count as one with empty text, where a null pointer would
// otherwise have to be handled by each caller.
std::string string_member_or_empty(const Json& value, std::string_view key) {
  const std::string* text = json_string_member(value, key);
  return text ? *text : std::string();
}

bool is_blank(std::string_view text) { return trim_ws(text).empty(); }

// `kAnyGenre` stands in only when `genre` is absent; an empty string that was sent goes into the
// prompt as it is.
Result<Json> ai_suggest_project(App& app, const std::string& keywords, const std::optional<std::string>& genre) {
  std::string prompt = prompt_fill(prompts::kSuggestProject,
                                   {trim_ws(keywords), genre ? std::string_view(*genre) : prompts::kAnyGenre});
  std::string reply = TRY(llm_complete(app, llm_messages(kScreenwriterSystemPrompt, prompt), true, 1200));
  Json value = TRY(llm_extract_json(reply));
  Json out = Json::array();
  // A reply of another shape falls through to the empty check below. An element that does not
  // parse is dropped alone, so three candidates with one malformed still answer two.
  if (value.is_object() && value.contains("candidates") && value["candidates"].is_array())
    for (const auto& element : value["candidates"])
      if (auto candidate = ProjectCandidate::from_json_value(element)) out.push_back(candidate->to_json());
  if (out.empty()) return app_err(code::LLM_FORMAT, "no candidates");
  return out;
}

Result<AssetSuggestion> asset_ai_suggest(App& app, const std::string& project_id, const std::string& kind,
                                         const std::optional<std::string>& name,
                                         const std::optional<std::string>& hint) {
  // Held as a Result instead of unwrapped with TRY, because the error code decides what is
  // answered. The project is read before `kind` is checked, so a missing project is reported even
  // when the kind is wrong too.
  auto project = project_load(*app.state.pool, project_id);
  // A missing project is reported as the missing row it is, like every other
  // single-row read of this command family.
  if (!project.ok()) return project.error().code == code::NOT_FOUND ? row_not_found() : project.error();
  const AssetKindLabel* label = nullptr;
  for (const auto& k : kSuggestableKinds)
    if (k.kind == kind) label = &k;
  if (!label) return app_err_param("kind must be character|scene|prop");

  const Project& p = *project;
  // The values fill the placeholders by position, so their order must follow the template; the
  // label is given twice because it is used at two places. The strings made by `text_or_none` live
  // until the end of this statement, long enough for the views on them.
  std::string prompt = prompt_fill(
      prompts::kSuggestAsset,
      {p.title, label->label, text_or_none(p.genre), text_or_none(p.logline),
       p.style_prompt.empty() ? prompts::kNone : std::string_view(p.style_prompt), label->label,
       name ? std::string_view(*name) : prompts::kNameToInvent, hint ? std::string_view(*hint) : prompts::kNone,
       label->asks_persona ? prompts::kPersonaClause : std::string_view()});
  std::string reply = TRY(llm_complete(app, llm_messages(kScreenwriterSystemPrompt, prompt), true, 800));
  Json value = TRY(llm_extract_json(reply));
  // Only the description is required. A persona is passed on whenever the reply has one, whatever
  // the kind, and stays absent otherwise.
  const std::string* desc = json_string_member(value, "desc_prompt");
  if (!desc) return app_err(code::LLM_FORMAT, "no desc_prompt");
  const std::string* persona = json_string_member(value, "persona_prompt");
  return AssetSuggestion{*desc, persona ? std::optional<std::string>(*persona) : std::nullopt};
}

// The two script commands share their context and their choice of task.
struct ScriptRequest {
  std::string story;
  // Already filled with the existing script when there is one, so the caller inserts it as plain
  // text.
  std::string task;
  std::string instruction;
};

// The caller passes a pair of task templates, and the stored script picks one: a missing or blank
// script takes `new_task` unfilled, any other is put into `continue_task`.
Result<ScriptRequest> script_request(App& app, const std::string& episode_id,
                                     const std::optional<std::string>& instruction, std::string_view continue_task,
                                     std::string_view new_task) {
  auto context = TRY(episode_context_load(*app.state.pool, episode_id));
  std::string story = TRY(story_context_build(*app.state.pool, context));
  std::string script = context.episode_script.value_or("");
  // The script ends up inside a value of the outer template. As `prompt_fill` goes over a template
  // once, a "{}" in the script does not take up a later placeholder there.
  std::string task = is_blank(script) ? std::string(new_task) : prompt_fill(continue_task, {script});
  return ScriptRequest{std::move(story), std::move(task), text_or_none(instruction)};
}

Result<Json> episode_ai_write_script(App& app, const std::string& episode_id,
                                     const std::optional<std::string>& instruction) {
  auto request = TRY(script_request(app, episode_id, instruction, prompts::kWriteScriptContinue,
                                    prompts::kWriteScriptFromScratch));
  std::string prompt = prompt_fill(prompts::kWriteScript, {request.story, request.task, request.instruction});
  // Plain text is wanted, so the reply is not parsed and goes back as it came.
  return Json(TRY(llm_complete(app, llm_messages(kScreenwriterSystemPrompt, prompt), false, 4000)));
}

Result<EpisodeDraft> episode_ai_write_full(App& app, const std::string& episode_id,
                                           const std::optional<std::string>& instruction) {
  auto request = TRY(
      script_request(app, episode_id, instruction, prompts::kWriteFullContinue, prompts::kWriteFullFromScratch));
  std::string prompt = prompt_fill(prompts::kWriteFull, {request.story, request.task, request.instruction});
  std::string reply = TRY(llm_complete(app, llm_messages(kScreenwriterSystemPrompt, prompt), true, 4000));
  Json value = TRY(llm_extract_json(reply));
  // Missing members become empty strings, so a reply with only a script still yields a draft.
  // Nothing is stored here.
  return EpisodeDraft{string_member_or_empty(value, "title"), string_member_or_empty(value, "logline"),
                      string_member_or_empty(value, "recap"), string_member_or_empty(value, "script")};
}

Result<Json> episode_ai_recap(App& app, const std::string& episode_id) {
  auto context = TRY(episode_context_load(*app.state.pool, episode_id));
  std::string script = context.episode_script.value_or("");
  if (is_blank(script)) return app_err_param("script is empty");
  std::string prompt =
      prompt_fill(prompts::kRecap, {context.project_title, std::to_string(context.episode_no), script});
  // Trimmed before use, so the stored recap and the answered one are the same text.
  std::string recap = trim_ws(TRY(llm_complete(app, llm_messages(kScreenwriterSystemPrompt, prompt), false, 300)));
  {
    // Taken only after the model has replied, so no pooled connection is held during the slow
    // call.
    auto conn = TRY(app.state.pool->acquire());
    TRY(conn->run("UPDATE episode SET recap=? WHERE id=?", recap, episode_id));
  }
  return Json(recap);
}

// Builds the story so far from the episodes numbered below this one, and answers it without
// saving.
Result<Json> episode_ai_prev_recap(App& app, const std::string& episode_id) {
  auto context = TRY(episode_context_load(*app.state.pool, episode_id));
  auto episodes = TRY(project_episodes(*app.state.pool, context.project_id));
  std::string earlier;
  for (const auto& e : episodes) {
    // For episode 3, numbers 1 and 2 pass, while 3 and above are skipped.
    if (e.no >= context.episode_no) continue;
    // An episode without a usable recap is told by its script.
    bool has_recap = e.recap && !is_blank(*e.recap);
    // An episode with neither recap nor script gives empty text and adds no line.
    std::string text = trim_ws(has_recap ? *e.recap : e.script.value_or(""));
    if (!text.empty()) earlier += prompt_fill(prompts::kStorySoFarLine, {std::to_string(e.no), text});
  }
  // With nothing earlier to tell, as for the first episode, the answer is an empty string and the
  // model is not asked.
  if (is_blank(earlier)) return Json("");
  std::string prompt =
      prompt_fill(prompts::kStorySoFar, {context.project_title, std::to_string(context.episode_no), earlier});
  return Json(TRY(llm_complete(app, llm_messages(kScreenwriterSystemPrompt, prompt), false, 400)));
}

}  // namespace

// Each list names the arguments in the order of the function's parameters after `app`; keep the
// two in step when a parameter is added or moved.
void register_ai_text_commands(CommandTable& table) {
  table.add("ai_suggest_project", {"keywords", "genre"}, ai_suggest_project);
  table.add("asset_ai_suggest", {"projectId", "kind", "name", "hint"}, asset_ai_suggest);
  table.add("episode_ai_write_script", {"episodeId", "instruction"}, episode_ai_write_script);
  table.add("episode_ai_write_full", {"episodeId", "instruction"}, episode_ai_write_full);
  table.add("episode_ai_recap", {"episodeId"}, episode_ai_recap);
  table.add("episode_ai_prev_recap", {"episodeId"}, episode_ai_prev_recap);
}

}  // namespace vistora
