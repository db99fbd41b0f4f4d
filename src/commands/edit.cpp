#include "commands/registry.hpp"
#include "services/timeline_store.hpp"

namespace vistora {

namespace {

Result<Timeline> edit_get(App& app, const std::string& project_id) {
  return timeline_load(*app.state.pool, project_id);
}

// Replaces the whole stored timeline; the editor holds it in memory and writes it back whole.
Result<Json> edit_save(App& app, const std::string& project_id, const std::vector<ClipInput>& clips,
                       const std::vector<TrackInput>& tracks) {
  TRY(timeline_save(*app.state.pool, app.state.media_dir, project_id, clips, tracks, row_time(app.clock->now_ms())));
  return Json(nullptr);
}

// Lays the shots' takes end to end on track 0, replacing every clip of the project.
Result<Timeline> edit_auto_import(App& app, const std::string& project_id) {
  TRY(timeline_fill_from_takes(*app.state.pool, project_id, row_time(app.clock->now_ms())));
  return timeline_load(*app.state.pool, project_id);
}

}  // namespace

void register_edit_commands(CommandTable& table) {
  table.add("edit_get", {"projectId"}, edit_get);
  table.add("edit_save", {"projectId", "clips", "tracks"}, edit_save);
  table.add("edit_auto_import", {"projectId"}, edit_auto_import);
}

}  // namespace vistora
