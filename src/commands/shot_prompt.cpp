#include "commands/shot_prompt.hpp"

#include "commands/registry.hpp"
#include "commands/shot.hpp"
#include "db/rows.hpp"
#include "services/settings.hpp"

namespace vistora {

namespace {

// Every pick locks the asset's head version as it is now; the picks replace the
// shot's links together or not at all.
// Only assets of the shot's own project can be linked: another project's name
// and pictures must never reach this project's prompts.
Result<ShotDetail> shot_set_assets(App& app, const std::string& shot_id, const std::vector<ShotAssetPick>& picks) {
  {
    auto conn = TRY(app.state.pool->acquire());
    auto tx = TRY(WriteTx::begin(*conn));
    TRY(conn->run("DELETE FROM shot_asset WHERE shot_id=?", shot_id));
    for (const auto& pick : picks) {
      int64_t head = 0;
      bool same_project = false;
      {
        auto st = TRY(conn->query(
            "SELECT a.head_version, a.project_id IS (SELECT e.project_id FROM shot s JOIN episode e "
            "ON e.id = s.episode_id WHERE s.id = ?) OR NOT EXISTS (SELECT 1 FROM shot WHERE id = ?) "
            "FROM asset a WHERE a.id = ?",
            shot_id, shot_id, pick.asset_id));
        if (!TRY(st.step())) return app_err_not_found("row not found");
        head = st.int64(0);
        same_project = st.int64(1) != 0;
      }
      if (!same_project) return app_err_param("asset " + pick.asset_id + " belongs to another project");
      TRY(conn->run("INSERT INTO shot_asset (shot_id, asset_id, asset_version, variant_key) VALUES (?,?,?,?)",
                    shot_id, pick.asset_id, head, pick.variant_key));
    }
    TRY(tx.commit());
  }
  return shot_load_with_assets(*app.state.pool, shot_id);
}

Result<ComposedPrompt> shot_compose_prompt(App& app, const std::string& shot_id) {
  DbPool& pool = *app.state.pool;
  Shot shot = TRY(shot_load(pool, shot_id));
  auto context = TRY(shot_prompt_context_load(pool, shot));
  return prompt_compose(context, video_ref_limit_get(pool));
}

}  // namespace

Result<ShotPromptContext> shot_prompt_context_load(DbPool& pool, const Shot& shot) {
  ShotPromptContext ctx;
  {
    auto conn = TRY(pool.acquire());
    auto st = TRY(conn->query(
        "SELECT p.id, p.style_prompt, p.negative_prompt FROM project p JOIN episode e ON e.project_id = p.id "
        "WHERE e.id = ?",
        shot.episode_id));
    if (!TRY(st.step())) return row_not_found();
    ctx.project_id = st.text(0);
    ctx.style_prompt = st.text(1);
    ctx.negative_prompt = st.text(2);
  }
  auto conn = TRY(pool.acquire());
  // Ordered as the link table's key orders them, so a shot composes the same
  // way whatever order its links were written in.
  auto rows = TRY(query_all<ShotPromptAsset>(
      *conn,
      "SELECT sa.asset_id, a.kind, a.name, v.desc_prompt, v.ref_images, v.variant, sa.variant_key "
      "FROM shot_asset sa JOIN asset a ON a.id = sa.asset_id "
      "JOIN asset_version v ON v.asset_id = sa.asset_id AND v.version = sa.asset_version "
      "WHERE sa.shot_id = ? ORDER BY sa.asset_id",
      shot.id));
  for (auto& row : rows)
    ctx.assets.push_back({std::move(row.asset_id), std::move(row.kind), std::move(row.name),
                          std::move(row.desc_prompt), std::move(row.ref_images),
                          variant_text_of(row.variant, row.variant_key)});
  ctx.action_prompt = shot.action_prompt;
  ctx.dialogue = shot.dialogue;
  ctx.episode_id = shot.episode_id;
  return ctx;
}

uint64_t video_ref_limit_get(DbPool& pool) {
  return video_ref_limit_from(setting_get_or(pool, "video_ref_limit", "4"));
}

void register_shot_prompt_commands(CommandTable& table) {
  table.add("shot_set_assets", {"shotId", "picks"}, shot_set_assets);
  table.add("shot_compose_prompt", {"shotId"}, shot_compose_prompt);
}

}  // namespace vistora
