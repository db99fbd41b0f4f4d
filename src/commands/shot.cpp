/*
 * Answers the shot commands (list, create, update, delete) and loads single shots for the other
 * command families. A shot's details are put together in one place, shot_detail_build_on, which
 * works on a connection its caller already holds through a StmtCache. The three writing commands
 * do their database work in an inner block, then record a telemetry event, so a write that fails
 * returns early and records nothing. Create and update also reload the shot before the event and
 * answer with the stored state.
 */
#include "commands/shot.hpp"

#include <cstdio>

#include "commands/registry.hpp"
#include "core/ids.hpp"
#include "db/rows.hpp"
#include "db/stmt_cache.hpp"
#include "services/telemetry.hpp"

namespace vistora {

namespace {

Result<Shot> shot_load_on(Conn& conn, const std::string& id) {
  auto found = TRY(query_opt<Shot>(conn, "SELECT * FROM shot WHERE id = ?", id));
  if (!found) return app_err_not_found("shot");
  return std::move(*found);
}

// The CASE only ranks the kinds against each other; picks of the same kind have no fixed order
// among themselves.
constexpr std::string_view kShotPicks =
    "SELECT sa.*, a.name AS name, a.kind AS kind FROM shot_asset sa JOIN asset a ON a.id = sa.asset_id "
    "WHERE sa.shot_id = ? ORDER BY CASE a.kind WHEN 'character' THEN 0 WHEN 'scene' THEN 1 ELSE 2 END";
constexpr std::string_view kShotTakeCount = "SELECT COUNT(*) FROM take WHERE shot_id = ?";
// The target_type test is needed because gen_task serves more than one kind of target.
constexpr std::string_view kShotLastTaskStatus =
    "SELECT status FROM gen_task WHERE target_type='shot' AND target_id=? ORDER BY created_at DESC LIMIT 1";

// `stmts` keeps the lookups prepared across the shots of a list.
Result<ShotDetail> shot_detail_build_on(StmtCache& stmts, Shot shot) {
  ShotDetail detail;
  // Fills the Shot part of the detail. From here on the id must be read from `detail`, since
  // `shot` has been moved from.
  static_cast<Shot&>(detail) = std::move(shot);
  detail.assets = TRY(read_rows<ShotAsset>(*TRY(stmts.query(kShotPicks, detail.id))));
  detail.take_count = TRY(read_int(*TRY(stmts.query(kShotTakeCount, detail.id))));
  Stmt* last = TRY(stmts.query(kShotLastTaskStatus, detail.id));
  // A shot that never had a task yields no row, and last_task_status then keeps its initial value.
  if (TRY(last->step())) detail.last_task_status = last->text(0);
  return detail;
}

TelemetryEvent shot_event(std::string type, const std::string& shot_id) {
  TelemetryEvent event;
  event.type = std::move(type);
  event.entity_type = "shot";
  event.entity_id = shot_id;
  return event;
}

Result<Json> shot_list(App& app, const std::string& episode_id) {
  auto conn = TRY(app.state.pool->acquire());
  // The list and the lookups for each shot are separate queries; the read transaction makes them
  // see one state, so a shot cannot appear with counts from a later write.
  auto snapshot = TRY(ReadTx::begin(*conn));
  auto shots = TRY(query_all<Shot>(*conn, "SELECT * FROM shot WHERE episode_id = ? ORDER BY order_key", episode_id));
  // Declared after the connection, so the cached statements are destroyed before the connection
  // handle is.
  StmtCache stmts(*conn);
  Json out = Json::array();
  for (auto& shot : shots) out.push_back(TRY(shot_detail_build_on(stmts, std::move(shot))).to_json());
  return out;
}

Result<ShotDetail> shot_create(App& app, const std::string& episode_id, std::optional<int64_t> scene_no_arg) {
  std::string id = new_id();
  int64_t shot_no, scene_no;
  {
    // The next number is taken and used in one write transaction, so two
    // creations in one episode at once never share a number.
    auto conn = TRY(app.state.pool->acquire());
    auto tx = TRY(WriteTx::begin(*conn));
    shot_no = TRY(shot_next_no(*conn, episode_id));
    // Without a given scene the shot joins the episode's highest one: existing scenes 1, 1 and 3
    // give 3, and an episode without shots gives 1.
    scene_no = scene_no_arg ? *scene_no_arg
                            : TRY(query_int(*conn, "SELECT COALESCE(MAX(scene_no),1) FROM shot WHERE episode_id = ?",
                                            episode_id));
    TRY(conn->run("INSERT INTO shot (id, episode_id, scene_no, shot_no, order_key) VALUES (?,?,?,?,?)", id,
                  episode_id, scene_no, shot_no, shot_order_key(shot_no)));
    TRY(tx.commit());
  }
  // Runs after the block has ended because it acquires a connection itself; the command thus never
  // holds two at once. Rereading also picks up the columns the INSERT left to their defaults.
  auto detail = TRY(shot_load_with_assets(*app.state.pool, id));
  TelemetryEvent event = shot_event("shot.create", id);
  event.parent_id = episode_id;
  event.title = "镜" + std::to_string(shot_no);
  event.content = {{"scene_no", scene_no}, {"shot_no", shot_no}};
  telemetry_track(app, std::move(event));
  return detail;
}

// The usage event's content: exactly the keys the patch gave, in ascending order.
Json patch_content(const ShotUpdate& patch) {
  // Starts as an object, so a patch without fields gives {} and not null.
  Json out = Json::object();
  if (patch.action_prompt) out["action_prompt"] = *patch.action_prompt;
  if (patch.dialogue) out["dialogue"] = *patch.dialogue;
  if (patch.duration_s) out["duration_s"] = *patch.duration_s;
  if (patch.gen_mode) out["gen_mode"] = *patch.gen_mode;
  if (patch.scene_no) out["scene_no"] = *patch.scene_no;
  return out;
}

Result<ShotDetail> shot_update(App& app, const std::string& id, const ShotUpdate& patch) {
  {
    auto conn = TRY(app.state.pool->acquire());
    // An absent field is bound as NULL, and COALESCE then keeps the column: a patch with only
    // duration_s changes nothing else. It follows that a patch cannot set a column to NULL. An
    // unknown id updates no row without an error here; the reload below reports it as not found,
    // before an event is made.
    TRY(conn->run(
        "UPDATE shot SET scene_no=COALESCE(?,scene_no), duration_s=COALESCE(?,duration_s), "
        "action_prompt=COALESCE(?,action_prompt), dialogue=COALESCE(?,dialogue), gen_mode=COALESCE(?,gen_mode) "
        "WHERE id=?",
        patch.scene_no, patch.duration_s, patch.action_prompt, patch.dialogue, patch.gen_mode, id));
  }
  auto detail = TRY(shot_load_with_assets(*app.state.pool, id));
  TelemetryEvent event = shot_event("shot.update", id);
  event.content = patch_content(patch);
  telemetry_track(app, std::move(event));
  return detail;
}

Result<Json> shot_delete(App& app, const std::string& id) {
  {
    auto conn = TRY(app.state.pool->acquire());
    auto tx = TRY(WriteTx::begin(*conn));
    // The rows that refer to the shot go before the shot itself, all in one transaction, so a
    // failure part way commits none of it. An id that matches nothing still succeeds.
    for (auto sql : {"DELETE FROM take WHERE shot_id=?", "DELETE FROM shot_asset WHERE shot_id=?",
                     "DELETE FROM shot WHERE id=?"})
      TRY(conn->run(sql, id));
    TRY(tx.commit());
  }
  TelemetryEvent event = shot_event("shot.delete", id);
  event.deleted = true;
  telemetry_track(app, std::move(event));
  return Json(nullptr);
}

}  // namespace

// Gaps are not refilled: numbers 1, 2 and 5 give 6. Deleting the highest shot does free its
// number, so after 5 is gone the next is 3.
Result<int64_t> shot_next_no(Conn& conn, const std::string& episode_id) {
  return query_int(conn, "SELECT COALESCE(MAX(shot_no),0)+1 FROM shot WHERE episode_id = ?", episode_id);
}

std::string shot_order_key(int64_t shot_no) {
  // The longest 64-bit value takes 20 characters with its sign, plus the closing zero, so 24 bytes
  // always hold it.
  char buf[24];
  // 7 becomes "000007" and 10 "000010"; unpadded, "10" would sort before "7" as text.
  std::snprintf(buf, sizeof buf, "%06lld", static_cast<long long>(shot_no));
  return buf;
}

Result<Shot> shot_load(DbPool& pool, const std::string& id) {
  auto conn = TRY(pool.acquire());
  return shot_load_on(*conn, id);
}

Result<ShotDetail> shot_detail_build(DbPool& pool, Shot shot) {
  auto conn = TRY(pool.acquire());
  StmtCache stmts(*conn);
  return shot_detail_build_on(stmts, std::move(shot));
}

// Uses the helpers that take a connection, so the row and its details share one instead of
// acquiring two.
Result<ShotDetail> shot_load_with_assets(DbPool& pool, const std::string& id) {
  auto conn = TRY(pool.acquire());
  auto shot = TRY(shot_load_on(*conn, id));
  StmtCache stmts(*conn);
  return shot_detail_build_on(stmts, std::move(shot));
}

// The names in braces stand in the order of the handler's parameters after `app`; keep both in
// step.
void register_shot_commands(CommandTable& table) {
  table.add("shot_list", {"episodeId"}, shot_list);
  table.add("shot_create", {"episodeId", "sceneNo"}, shot_create);
  table.add("shot_update", {"id", "patch"}, shot_update);
  table.add("shot_delete", {"id"}, shot_delete);
}

}  // namespace vistora
