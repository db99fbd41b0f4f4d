/*
 * Keeps the project records: listing, reading, creating, updating, archiving, and finding a video
 * to stand as the cover. Create and update write first, then load the project back, so the answer
 * and its counts come from the database. Each of the writing commands sends its telemetry event
 * only after the write has succeeded. Every write also sets updated_at, which decides the order of
 * the list.
 */
#include "commands/registry.hpp"
#include "commands/workspace.hpp"
#include "core/ids.hpp"
#include "core/text.hpp"
#include "db/rows.hpp"
#include "records/project.hpp"
#include "services/telemetry.hpp"

namespace vistora {

namespace {

// Keeps the key in the telemetry content with an explicit null when the value is absent, where
// episode_update leaves the key out.
Json or_null(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }

Result<Json> project_list(App& app, std::optional<bool> include_archived) {
  // The clauses are appended as plain text, so kProjectWithCounts must name the project table p
  // and end where a WHERE may follow.
  std::string sql(kProjectWithCounts);
  // A missing flag counts as false, so archived projects show only when asked for.
  if (!include_archived.value_or(false)) sql += " WHERE p.archived = 0";
  sql += " ORDER BY p.updated_at DESC";
  auto conn = TRY(app.state.pool->acquire());
  return query_json<Project>(*conn, sql);
}

Result<Project> project_get(App& app, const std::string& id) { return project_load(*app.state.pool, id); }

Result<Project> project_create(App& app, const ProjectCreate& input) {
  // Trimmed before the test, so a title of blanks is refused like an empty one, and the trimmed
  // text is what gets stored.
  std::string title = trim_ws(input.title);
  if (title.empty()) return app_err_param("title is required");
  std::string id = new_id();
  int64_t now = app.clock->now_ms();
  {
    auto conn = TRY(app.state.pool->acquire());
    // The project's id is bound twice, the second time as media_root. Both timestamps take the
    // same `now`, so a new project has equal created_at and updated_at. A missing aspect ratio
    // becomes 9:16 and missing prompts become empty text, while title_en, genre and logline may
    // stay absent.
    TRY(conn->run(
        "INSERT INTO project (id, title, title_en, genre, logline, aspect_ratio, style_prompt, negative_prompt, "
        "media_root, created_at, updated_at) VALUES (?,?,?,?,?,?,?,?,?,?,?)",
        id, title, input.title_en, input.genre, input.logline, input.aspect_ratio.value_or("9:16"),
        input.style_prompt.value_or(""), input.negative_prompt.value_or(""), id, now, now));
  }
  auto project = TRY(project_load(*app.state.pool, id));
  telemetry_track(app, {.type = "project.create",
                        .entity_type = "project",
                        .entity_id = id,
                        .title = title,
                        .content = {{"genre", or_null(input.genre)},
                                    {"logline", or_null(input.logline)},
                                    {"title_en", or_null(input.title_en)}}});
  return project;
}

Result<Project> project_update(App& app, const std::string& id, const ProjectUpdate& patch) {
  {
    auto conn = TRY(app.state.pool->acquire());
    // Fields absent from the patch keep their stored value through COALESCE, but updated_at
    // changes even for an empty patch.
    TRY(conn->run(
        "UPDATE project SET title = COALESCE(?, title), title_en = COALESCE(?, title_en), "
        "genre = COALESCE(?, genre), logline = COALESCE(?, logline), aspect_ratio = COALESCE(?, aspect_ratio), "
        "style_prompt = COALESCE(?, style_prompt), negative_prompt = COALESCE(?, negative_prompt), "
        "updated_at = ? WHERE id = ?",
        patch.title, patch.title_en, patch.genre, patch.logline, patch.aspect_ratio, patch.style_prompt,
        patch.negative_prompt, app.clock->now_ms(), id));
  }
  auto project = TRY(project_load(*app.state.pool, id));
  // Uses the reloaded project, so the event carries the current title, genre and logline even when
  // the patch changed none of them.
  telemetry_track(app, {.type = "project.update",
                        .entity_type = "project",
                        .entity_id = id,
                        .title = project.title,
                        .content = {{"genre", or_null(project.genre)}, {"logline", or_null(project.logline)}}});
  return project;
}

Result<Json> project_archive(App& app, const std::string& id, bool archived) {
  int64_t changed;
  {
    auto conn = TRY(app.state.pool->acquire());
    changed = TRY(conn->run("UPDATE project SET archived = ?, updated_at = ? WHERE id = ?", archived ? 1 : 0,
                            app.clock->now_ms(), id));
  }
  // The row count is the only sign of an unknown id, as an UPDATE that matches nothing is not an
  // error in SQL.
  if (changed == 0) return app_err_not_found("project");
  // Archiving is reported as deleted = true and unarchiving as false, though the row itself stays
  // in the table.
  telemetry_track(app, {.type = archived ? "project.archive" : "project.unarchive",
                        .entity_type = "project",
                        .entity_id = id,
                        .content = {{"archived", archived}},
                        .deleted = archived});
  return Json(nullptr);
}

Result<Json> project_cover_video(App& app, const std::string& project_id) {
  auto conn = TRY(app.state.pool->acquire());
  // Looks at the highest episode number first, then the highest shot number; only within a shot
  // does the selected take win over a newer one. With a selected take made at 100 and another at
  // 200, the one at 100 is returned. A later shot with only unselected takes still beats an
  // earlier shot with a selected one.
  auto st = TRY(conn->query(
      "SELECT t.file_path FROM take t JOIN shot s ON s.id = t.shot_id JOIN episode e ON e.id = s.episode_id "
      "WHERE e.project_id = ? AND t.file_path LIKE '%.mp4' "
      "ORDER BY e.no DESC, s.shot_no DESC, (t.id = s.selected_take_id) DESC, t.created_at DESC LIMIT 1",
      project_id));
  // No .mp4 take is a normal state for a project, so the answer is null and not an error.
  if (!TRY(st.step())) return Json(nullptr);
  return Json(st.text(0));
}

}  // namespace

void register_project_commands(CommandTable& table) {
  table.add("project_list", {"includeArchived"}, project_list);
  table.add("project_get", {"id"}, project_get);
  table.add("project_create", {"input"}, project_create);
  table.add("project_update", {"id", "patch"}, project_update);
  table.add("project_archive", {"id", "archived"}, project_archive);
  table.add("project_cover_video", {"projectId"}, project_cover_video);
}

}  // namespace vistora
