#include "cloud/app_cloud.hpp"
#include "cloud/transfer.hpp"
#include "commands/registry.hpp"
#include "commands/shot.hpp"
#include "commands/shot_prompt.hpp"
#include "core/ids.hpp"
#include "core/text.hpp"
#include "queue/task_queue.hpp"
#include "records/task.hpp"

namespace vistora {

namespace {

Result<std::string> project_aspect_ratio(DbPool& pool, const std::string& project_id) {
  auto conn = TRY(pool.acquire());
  auto st = TRY(conn->query("SELECT aspect_ratio FROM project WHERE id=?", project_id));
  if (!TRY(st.step())) return row_not_found();
  return st.text(0);
}

// The user asked for a video that starts from this picture: a generation
// without it would be paid for and wrong, so a failed upload fails the command.
Result<std::string> upload_first_frame(App& app, const std::optional<std::string>& data_base64) {
  if (!data_base64 || trim_ws(*data_base64).empty()) return std::string();
  return cloud_upload(app_cloud_client(app), "firstframe.png", *data_base64);
}

Status insert_video_task(App& app, const std::string& task_id, const std::string& shot_id,
                         const TaskRequest& request) {
  auto conn = TRY(app.state.pool->acquire());
  int64_t now = app.clock->now_ms();
  TRY(conn->run("INSERT INTO gen_task (id, kind, target_type, target_id, provider, request, status, billing_mode, "
                "created_at, updated_at) VALUES (?,?,?,?,?,?,'queued','byok',?,?)",
                task_id, "video", "shot", shot_id, "jimeng", json_dump(request.to_json()), now, now));
  return {};
}

// Composes even when the user gives the prompt: the reference pictures always
// come from the shot's assets. Returns the queued task's id without waiting.
Result<Json> shot_generate(App& app, const std::string& shot_id, std::optional<std::string> override_prompt,
                           std::optional<std::string> first_frame_data) {
  DbPool& pool = *app.state.pool;
  Shot shot = TRY(shot_load(pool, shot_id));
  auto context = TRY(shot_prompt_context_load(pool, shot));
  ComposedPrompt composed = prompt_compose(context, video_ref_limit_get(pool));

  TaskRequest request;
  request.prompt = override_prompt ? std::move(*override_prompt) : composed.text;
  if (trim_ws(request.prompt).empty()) return app_err_param("prompt is empty");
  // Read before the upload, so a missing project leaves no picture in the cloud.
  request.ratio = TRY(project_aspect_ratio(pool, context.project_id));
  request.first_frame = TRY(upload_first_frame(app, first_frame_data));
  for (const auto& picture : composed.ref_images) request.ref_paths.push_back(picture.path);
  request.duration_s = shot.duration_s;
  request.project_id = context.project_id;
  request.episode_id = shot.episode_id;
  request.shot_id = shot_id;

  std::string task_id = new_id();
  TRY(insert_video_task(app, task_id, shot_id, request));
  app.queue->enqueue(task_id);
  return Json(task_id);
}

}  // namespace

void register_shot_generate_commands(CommandTable& table) {
  table.add("shot_generate", {"shotId", "overridePrompt", "firstFrameData"}, shot_generate);
}

}  // namespace vistora
