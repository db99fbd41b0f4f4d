/*
 * Runs the create, list, read, update and delete commands for episodes, working straight on the
 * database through pooled connections. The two single-episode writes that depend on an earlier
 * read, creating and deleting, do both steps in one write transaction. Create and delete then go
 * on, after the commit, to stamp the owning project and send a telemetry event. Create, get and
 * update answer with the row as loaded back from the database, not with the caller's input.
 */
#include "commands/registry.hpp"
#include "commands/workspace.hpp"
#include "core/ids.hpp"
#include "db/rows.hpp"
#include "records/episode.hpp"
#include "services/telemetry.hpp"

namespace vistora {

namespace {

// Best effort: a failed acquire skips the update and a failed update is dropped, because the
// episode change is already committed and must not be reported as failed. The new time moves the
// project to the front of project_list, which sorts by updated_at descending.
void touch_project(App& app, const std::string& project_id) {
  if (auto conn = app.state.pool->acquire(); conn.ok())
    (void)(*conn)->run("UPDATE project SET updated_at=? WHERE id=?", app.clock->now_ms(), project_id);
}

Result<Episode> episode_create(App& app, const std::string& project_id, const std::optional<std::string>& title) {
  std::string id = new_id();
  int64_t no;
  {
    // The number is taken and used in one write transaction, so two creations
    // at once get consecutive numbers instead of one failing.
    auto conn = TRY(app.state.pool->acquire());
    auto tx = TRY(WriteTx::begin(*conn));
    // With no episodes MAX is NULL, so the first number is 0 + 1 = 1. Gaps are not filled: 1, 2, 5
    // gives 6. Deleting the highest episode frees its number, so 1, 2, 3 without 3 gives 3 again.
    no = TRY(query_int(*conn, "SELECT COALESCE(MAX(no), 0) + 1 FROM episode WHERE project_id = ?", project_id));
    TRY(conn->run("INSERT INTO episode (id, project_id, no, title) VALUES (?,?,?,?)", id, project_id, no, title));
    TRY(tx.commit());
  }
  // The block above has ended, so its transaction and connection objects are gone before
  // touch_project acquires a connection of its own.
  touch_project(app, project_id);
  telemetry_track(app, {.type = "episode.create",
                        .entity_type = "episode",
                        .entity_id = id,
                        .parent_id = project_id,
                        .title = title.value_or(""),
                        .content = {{"no", no}}});
  return episode_load(*app.state.pool, id);
}

Result<Json> episode_list(App& app, const std::string& project_id) {
  auto episodes = TRY(project_episodes(*app.state.pool, project_id));
  Json out = Json::array();
  for (const auto& e : episodes) out.push_back(e.to_json());
  return out;
}

Result<Episode> episode_get(App& app, const std::string& id) { return episode_load(*app.state.pool, id); }

Result<Episode> episode_update(App& app, const std::string& id, const EpisodeUpdate& patch) {
  {
    auto conn = TRY(app.state.pool->acquire());
    // A NULL parameter keeps the stored column, so this statement cannot set a field back to NULL;
    // an empty string does replace the old text.
    TRY(conn->run(
        "UPDATE episode SET title=COALESCE(?,title), logline=COALESCE(?,logline), script=COALESCE(?,script), "
        "recap=COALESCE(?,recap), status=COALESCE(?,status) WHERE id=?",
        patch.title, patch.logline, patch.script, patch.recap, patch.status, id));
  }
  Json content = Json::object();
  // The pairs hold pointers to the optionals, so a long script is not copied just to build the
  // list. Only fields the patch carries get a key.
  for (auto [key, value] : {std::pair{"logline", &patch.logline}, std::pair{"recap", &patch.recap},
                            std::pair{"script", &patch.script}, std::pair{"status", &patch.status}})
    if (*value) content[key] = **value;
  telemetry_track(app, {.type = "episode.update",
                        .entity_type = "episode",
                        .entity_id = id,
                        .title = patch.title.value_or(""),
                        .content = std::move(content)});
  return episode_load(*app.state.pool, id);
}

Result<Json> episode_delete(App& app, const std::string& id) {
  std::string project_id;
  {
    auto conn = TRY(app.state.pool->acquire());
    auto tx = TRY(WriteTx::begin(*conn));
    {
      // The project id must be read before the row goes, since the later steps need it. The inner
      // scope ends this statement before the deletes and the commit run.
      auto st = TRY(conn->query("SELECT project_id FROM episode WHERE id=?", id));
      if (!TRY(st.step())) return app_err_not_found("episode");
      project_id = st.text(0);
    }
    // Order matters: takes and shot_asset rows are found through the shot table, so they go while
    // the shots still exist, and the episode row goes last. A failure part way returns before the
    // commit.
    for (auto sql : {"DELETE FROM take WHERE shot_id IN (SELECT id FROM shot WHERE episode_id=?)",
                     "DELETE FROM shot_asset WHERE shot_id IN (SELECT id FROM shot WHERE episode_id=?)",
                     "DELETE FROM shot WHERE episode_id=?", "DELETE FROM episode WHERE id=?"})
      TRY(conn->run(sql, id));
    TRY(tx.commit());
  }
  touch_project(app, project_id);
  telemetry_track(app, {.type = "episode.delete",
                        .entity_type = "episode",
                        .entity_id = id,
                        .parent_id = project_id,
                        .deleted = true});
  return Json(nullptr);
}

}  // namespace

void register_episode_commands(CommandTable& table) {
  table.add("episode_create", {"projectId", "title"}, episode_create);
  table.add("episode_list", {"projectId"}, episode_list);
  table.add("episode_get", {"id"}, episode_get);
  table.add("episode_update", {"id", "patch"}, episode_update);
  table.add("episode_delete", {"id"}, episode_delete);
}

}  // namespace vistora
