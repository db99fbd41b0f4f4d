// The AI writing commands that write shots: splitting an episode's script into
// shots and writing the next shot. Proposed shots are appended after the
// episode's existing ones and linked to the assets whose names they carry.
#include <cmath>

#include "commands/ai_prompts.hpp"
#include "commands/registry.hpp"
#include "commands/shot.hpp"
#include "commands/workspace.hpp"
#include "commands/writing_context.hpp"
#include "core/ids.hpp"
#include "core/text.hpp"
#include "db/rows.hpp"
#include "services/llm.hpp"

namespace vistora {

namespace {

// The project's character, scene and prop names, each list joined with "、".
struct AssetNameLists {
  std::string characters, scenes, props;
};

Result<AssetNameLists> asset_name_lists_load(DbPool& pool, const std::string& project_id) {
  auto assets = TRY(project_assets(pool, project_id));
  AssetNameLists lists;
  for (const auto& a : assets) {
    std::string* list = a.kind == "character" ? &lists.characters
                        : a.kind == "scene"   ? &lists.scenes
                        : a.kind == "prop"    ? &lists.props
                                              : nullptr;
    if (!list) continue;
    if (!list->empty()) *list += "、";
    *list += a.name;
  }
  return lists;
}

// The model's duration when it lies in 5..15 s; otherwise one long enough to
// speak the dialogue at about 3.5 characters a second, plus 2 s, within 5..15.
int64_t shot_duration_normalize(int64_t duration_s, std::string_view dialogue) {
  if (duration_s >= 5 && duration_s <= 15) return duration_s;
  double speaking = std::ceil(static_cast<double>(count_non_white_space(dialogue)) / 3.5);
  return std::clamp(static_cast<int64_t>(speaking) + 2, int64_t{5}, int64_t{15});
}

// Characters, then the scene when it is named, then props; repeats kept.
std::vector<std::string_view> shot_asset_names(const SplitShot& shot) {
  std::vector<std::string_view> names(shot.characters.begin(), shot.characters.end());
  if (!shot.scene.empty()) names.push_back(shot.scene);
  names.insert(names.end(), shot.props.begin(), shot.props.end());
  return names;
}

// Links the shot, inside the caller's transaction, to the asset of the project
// that carries each name exactly (after trimming), at its head version. Names
// that match nothing are skipped; no asset is made. A link that cannot be
// written is left out; a failed look-up ends the step with E_DB.
Status shot_link_assets_by_name(Conn& conn, const std::string& shot_id, const std::string& project_id,
                                const SplitShot& shot) {
  for (std::string_view name : shot_asset_names(shot)) {
    std::string asset_id;
    int64_t version;
    {
      auto st = TRY(conn.query("SELECT id, head_version FROM asset WHERE project_id=? AND name=? LIMIT 1",
                               project_id, trim_ws(name)));
      if (!TRY(st.step())) continue;
      asset_id = st.text(0);
      version = st.int64(1);
    }
    (void)conn.run("INSERT OR IGNORE INTO shot_asset (shot_id, asset_id, asset_version) VALUES (?,?,?)", shot_id,
                   asset_id, version);
  }
  return {};
}

// Appends `shots` to the episode with their links in one write transaction,
// numbered on from the episode's last shot inside it, so shots that another
// split or continue writes at the same moment never fall between them or share
// their numbers. A shot's scene is its own `scene_no` when that is 1 or more,
// else `fallback_scene`. Answers the new ids in order; on failure nothing is kept.
Result<std::vector<std::string>> shots_append(DbPool& pool, const std::string& episode_id,
                                              const std::string& project_id, const std::vector<SplitShot>& shots,
                                              int64_t fallback_scene) {
  std::vector<std::string> ids;
  auto conn = TRY(pool.acquire());
  auto tx = TRY(WriteTx::begin(*conn));
  int64_t shot_no = TRY(shot_next_no(*conn, episode_id));
  for (const auto& shot : shots) {
    std::string id = new_id();
    TRY(conn->run(
        "INSERT INTO shot (id, episode_id, scene_no, shot_no, order_key, duration_s, action_prompt, dialogue) "
        "VALUES (?,?,?,?,?,?,?,NULLIF(?,''))",
        id, episode_id, shot.scene_no >= 1 ? shot.scene_no : fallback_scene, shot_no, shot_order_key(shot_no),
        shot_duration_normalize(shot.duration_s, shot.dialogue), trim_ws(shot.action), trim_ws(shot.dialogue)));
    TRY(shot_link_assets_by_name(*conn, id, project_id, shot));
    ids.push_back(std::move(id));
    ++shot_no;
  }
  TRY(tx.commit());
  return ids;
}

Result<Json> episode_split_shots(App& app, const std::string& episode_id) {
  DbPool& pool = *app.state.pool;
  auto context = TRY(episode_context_load(pool, episode_id));
  std::string script = context.episode_script.value_or("");
  if (trim_ws(script).empty()) return app_err_param("script is empty");
  auto names = TRY(asset_name_lists_load(pool, context.project_id));

  std::string prompt = prompt_fill(prompts::kSplitShots, {std::to_string(context.episode_no), names.characters,
                                                          names.scenes, names.props, script});
  std::string reply = TRY(llm_complete(app, llm_messages(kScreenwriterSystemPrompt, prompt), true, 4000));
  Json value = TRY(llm_extract_json(reply));
  Json shots_value = value.is_object() && value.contains("shots") ? value["shots"] : Json(nullptr);
  auto shots = SplitShot::list_from_json_value(shots_value);
  if (!shots.ok()) return app_err(code::LLM_FORMAT, "bad shots array");
  if (shots->empty()) return app_err(code::LLM_FORMAT, "no shots");

  auto ids = TRY(shots_append(pool, episode_id, context.project_id, *shots, 1));

  if (auto conn = pool.acquire(); conn.ok())
    (void)(*conn)->run("UPDATE episode SET status='scripted' WHERE id=? AND status='planning'", episode_id);

  Json out = Json::array();
  for (const auto& id : ids) out.push_back(TRY(shot_load_with_assets(pool, id)).to_json_value());
  return out;
}

// One line per existing shot: "镜N 场M: action", then the dialogue in corner
// brackets when there is one.
std::string shot_lines_format(const std::vector<Shot>& shots) {
  std::string out;
  for (const auto& s : shots) {
    if (!out.empty()) out += "\n";
    std::string dialogue =
        s.dialogue && !s.dialogue->empty() ? prompt_fill(prompts::kShotDialogue, {*s.dialogue}) : std::string();
    out += prompt_fill(prompts::kExistingShotLine,
                       {std::to_string(s.shot_no), std::to_string(s.scene_no), s.action_prompt, dialogue});
  }
  return out;
}

// The shot to write from the model's reply: the first of `shots` when the reply
// carries that member, else the reply itself.
Json continued_shot_value(const Json& value) {
  if (!value.is_object() || !value.contains("shots")) return value;
  const Json& shots = value["shots"];
  return shots.is_array() && !shots.empty() ? shots[0] : Json(nullptr);
}

Result<Json> shot_ai_continue(App& app, const std::string& episode_id) {
  DbPool& pool = *app.state.pool;
  auto context = TRY(episode_context_load(pool, episode_id));
  auto names = TRY(asset_name_lists_load(pool, context.project_id));
  std::vector<Shot> existing;
  {
    auto conn = TRY(pool.acquire());
    existing = TRY(query_all<Shot>(*conn, "SELECT * FROM shot WHERE episode_id=? ORDER BY shot_no", episode_id));
  }
  int64_t previous_scene = existing.empty() ? 1 : existing.back().scene_no;
  std::string shot_list = existing.empty() ? std::string(prompts::kNoShotsYet) : shot_lines_format(existing);
  std::string script = context.episode_script.value_or("");
  std::string script_block = trim_ws(script).empty() ? std::string() : prompt_fill(prompts::kScriptReference, {script});

  std::string prompt = prompt_fill(prompts::kContinueShot,
                                   {std::to_string(context.episode_no), names.characters, names.scenes, names.props,
                                    shot_list, script_block, std::to_string(previous_scene)});
  std::string reply = TRY(llm_complete(app, llm_messages(kScreenwriterSystemPrompt, prompt), true, 1200));
  Json value = TRY(llm_extract_json(reply));
  auto shot = SplitShot::from_json_value(continued_shot_value(value));
  if (!shot.ok()) return app_err(code::LLM_FORMAT, "bad shot");

  auto ids = TRY(shots_append(pool, episode_id, context.project_id, {*shot}, previous_scene));
  return TRY(shot_load_with_assets(pool, ids.front())).to_json_value();
}

}  // namespace

void register_ai_shot_commands(CommandTable& table) {
  table.add("episode_split_shots", {"episodeId"}, episode_split_shots);
  table.add("shot_ai_continue", {"episodeId"}, shot_ai_continue);
}

}  // namespace vistora
