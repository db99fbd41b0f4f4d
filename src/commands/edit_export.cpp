#include "commands/registry.hpp"
#include "render/export_run.hpp"
#include "render/render_plan.hpp"

namespace vistora {

namespace {

// Renders the project's stored timeline to `dest_path` and answers null once
// the file is complete, pushing "export_progress" while the tool runs. The
// destination must be an absolute path: anything else could reach the tool as
// an option or a protocol address.
Result<Json> edit_export(App& app, const std::string& project_id, const std::string& dest_path, int32_t height) {
  if (!std::filesystem::path(dest_path).is_absolute())
    return app_err_param("the export destination must be an absolute path: " + dest_path);
  auto plan = TRY(build_export_plan(app.state, *app.media_tool, project_id, height));
  auto events = app.events;
  TRY(run_export(*app.media_tool, std::move(plan), dest_path, [events](double percent) {
    if (events) events->emit("export_progress", Json(percent));
  }));
  return Json(nullptr);
}

}  // namespace

void register_edit_export_commands(CommandTable& table) {
  table.add("edit_export", {"projectId", "destPath", "height"}, edit_export);
}

}  // namespace vistora
