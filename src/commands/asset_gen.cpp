// Pictures of an asset: requests written as generation tasks of kind "image"
// for the queue, and the takes those tasks leave, read per task, per asset and
// per project.
#include <algorithm>

#include "commands/asset_ops.hpp"
#include "commands/registry.hpp"
#include "core/ids.hpp"
#include "core/text.hpp"
#include "db/rows.hpp"
#include "queue/task_queue.hpp"
#include "records/prompt.hpp"
#include "records/task.hpp"

namespace vistora {

namespace {

// The most pictures one request may ask for, and how many when it names none.
constexpr int64_t kMostImages = 4, kDefaultImages = 1;
constexpr int64_t kMostRefImages = 9, kDefaultRefImages = 4;

int64_t picture_count(const std::optional<int64_t>& n, int64_t fallback, int64_t most) {
  return n ? std::clamp<int64_t>(*n, 1, most) : fallback;
}

// The project's style prompt, trimmed, then one space and `base`; `base` alone
// when the style is blank. E_NOT_FOUND "row not found" when the project is gone.
Result<std::string> styled_prompt(DbPool& pool, const std::string& project_id, const std::string& base) {
  auto conn = TRY(pool.acquire());
  auto st = TRY(conn->query("SELECT style_prompt FROM project WHERE id=?", project_id));
  if (!TRY(st.step())) return row_not_found();
  std::string style = trim_ws(st.text(0));
  return style.empty() ? base : style + " " + base;
}

// Writes the picture task for `asset` and hands it to the queue; answers its id.
// The row is written first, so a task whose enqueue is lost to a crash is still
// 'queued' and resumed at the next start.
Result<Json> queue_picture_task(App& app, const Asset& asset, TaskRequest request) {
  request.project_id = asset.project_id;
  request.asset_id = asset.id;
  std::string id = new_id();
  int64_t now = app.clock->now_ms();
  {
    auto conn = TRY(app.state.pool->acquire());
    TRY(conn->run("INSERT INTO gen_task (id, kind, target_type, target_id, provider, request, status, billing_mode, "
                  "created_at, updated_at) VALUES (?,?,?,?,?,?,'queued','byok',?,?)",
                  id, "image", "asset", asset.id, "jimeng", json_dump(request.to_json()), now, now));
  }
  app.queue->enqueue(id);
  return Json(id);
}

Result<Json> asset_gen_images(App& app, const std::string& asset_id, const std::string& prompt,
                              const std::optional<std::vector<std::string>>& ref_urls,
                              const std::optional<int64_t>& n, const std::optional<std::string>& quality) {
  Asset asset = TRY(asset_load(*app.state.pool, asset_id));
  TaskRequest request;
  request.prompt = TRY(styled_prompt(*app.state.pool, asset.project_id, prompt));
  request.ref_paths = ref_urls.value_or(std::vector<std::string>{});
  request.n = picture_count(n, kDefaultImages, kMostImages);
  request.quality = quality.value_or("");
  return queue_picture_task(app, asset, std::move(request));
}

// Reference candidates: without a prompt of its own, the asset's description is drawn.
Result<Json> asset_gen_ref_images(App& app, const std::string& asset_id, const std::optional<std::string>& prompt,
                                  const std::optional<int64_t>& n) {
  Asset asset = TRY(asset_load(*app.state.pool, asset_id));
  TaskRequest request;
  request.prompt = TRY(styled_prompt(*app.state.pool, asset.project_id, prompt.value_or(asset.desc_prompt)));
  request.n = picture_count(n, kDefaultRefImages, kMostRefImages);
  return queue_picture_task(app, asset, std::move(request));
}

template <class T>
Json json_list(const std::vector<T>& items) {
  Json out = Json::array();
  for (const auto& item : items) out.push_back(item.to_json());
  return out;
}

// The pictures of one job share their `created_at`; the row order keeps them in
// the order the cloud listed them.
Result<GenTaskResult> gen_task_result(App& app, const std::string& task_id) {
  auto conn = TRY(app.state.pool->acquire());
  auto st = TRY(conn->query("SELECT status, error_code FROM gen_task WHERE id=?", task_id));
  if (!TRY(st.step())) return app_err_not_found("task");
  GenTaskResult result;
  result.status = st.text(0);
  if (!st.is_null(1)) result.error_code = st.text(1);
  result.takes = TRY(query_all<Take>(*conn, "SELECT * FROM take WHERE task_id=? ORDER BY created_at, rowid", task_id));
  return result;
}

Result<Json> asset_gen_candidates(App& app, const std::string& asset_id) {
  auto conn = TRY(app.state.pool->acquire());
  auto takes = TRY(query_all<Take>(*conn,
                                   "SELECT t.* FROM take t JOIN gen_task g ON g.id = t.task_id "
                                   "WHERE g.target_type='asset' AND g.target_id=? "
                                   "ORDER BY t.created_at DESC, t.rowid DESC LIMIT 36",
                                   asset_id));
  return json_list(takes);
}

// Picture tasks carry no project column; their project is the one named in the
// stored request. Pictures of assets deleted since stay in the library.
Result<Json> gen_library_list(App& app, const std::string& project_id) {
  auto conn = TRY(app.state.pool->acquire());
  auto items = TRY(query_all<GenLibraryItem>(
      *conn,
      "SELECT t.id, t.file_path, t.thumb_path, t.created_at FROM take t JOIN gen_task g ON g.id = t.task_id "
      "WHERE g.kind = 'image' AND json_extract(g.request, '$.project_id') = ? "
      "ORDER BY t.created_at DESC, t.rowid DESC LIMIT 300",
      project_id));
  return json_list(items);
}

}  // namespace

void register_asset_gen_commands(CommandTable& table) {
  table.add("asset_gen_images", {"assetId", "prompt", "refUrls", "n", "quality"}, asset_gen_images);
  table.add("asset_gen_ref_images", {"assetId", "prompt", "n"}, asset_gen_ref_images);
  table.add("gen_task_result", {"taskId"}, gen_task_result);
  table.add("asset_gen_candidates", {"assetId"}, asset_gen_candidates);
  table.add("gen_library_list", {"projectId"}, gen_library_list);
}

}  // namespace vistora
