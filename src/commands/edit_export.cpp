#include "commands/registry.hpp"
#include "core/file_writes.hpp"
#include "render/export_run.hpp"
#include "render/render_plan.hpp"

namespace vistora {

namespace {

// Renders the project's stored timeline to `dest_path` and answers null once
// the file is complete, pushing "export_progress" from the first step on. The
// tool writes beside the destination, which is replaced only by a whole file.
// The destination must be an absolute path: anything else could reach the tool
// as an option or a protocol address.
Result<Json> edit_export(App& app, const std::string& project_id, const std::string& dest_path, int32_t height) {
  const FileWrites writes(app.data_dir);
  // A file that cannot be written (the destination's folder, the temporary
  // folder) is the render's failure, named by the user's file.
  auto as_render_failure = [&](AppError e) {
    return e.code == code::IO ? app_err(code::FFMPEG, write_failure_detail(e.detail, dest_path)) : std::move(e);
  };
  auto dest = writes.destination(dest_path);
  if (!dest.ok()) return as_render_failure(std::move(dest).error());
  auto events = app.events;
  auto progress = [events](double percent) {
    if (events) events->emit("export_progress", Json(percent));
  };
  progress(0.0);
  auto plan = build_export_plan(app.state, *app.media_tool, project_id, height, progress);
  if (!plan.ok()) return as_render_failure(std::move(plan).error());
  auto staged = writes.stage(*dest);
  if (!staged.ok()) return as_render_failure(std::move(staged).error());
  TRY(run_export(*app.media_tool, std::move(*plan), staged->path().string(), dest->string(), [&](double percent) {
    if (percent < 100.0) progress(percent);  // the file is done only once it is in place
  }));
  TRY(staged->commit());
  progress(100.0);
  return Json(nullptr);
}

}  // namespace

void register_edit_export_commands(CommandTable& table) {
  table.add("edit_export", {"projectId", "destPath", "height"}, edit_export);
}

}  // namespace vistora
