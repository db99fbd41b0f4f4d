#include <algorithm>

#include "commands/registry.hpp"
#include "db/rows.hpp"
#include "queue/task_queue.hpp"
#include "records/task.hpp"

namespace vistora {

namespace {

constexpr std::string_view kActive = "('queued','submitted','polling')";

// The start of the current day in UTC+8, where the product's users live,
// whatever the computer's own zone.
int64_t day_start_utc8(int64_t now_ms) {
  constexpr int64_t kOffset = 8 * 3'600'000, kDay = 86'400'000;
  int64_t now = std::max<int64_t>(now_ms, 0);
  return (now + kOffset) / kDay * kDay - kOffset;
}

Result<Json> task_list(App& app, std::optional<int64_t> limit, std::optional<int64_t> offset) {
  auto conn = TRY(app.state.pool->acquire());
  auto tasks = TRY(query_all<GenTask>(
      *conn,
      "SELECT id, kind, target_type, target_id, provider, provider_task_id, status, error_code, error_msg, "
      "cost_credits, billing_mode, created_at, updated_at FROM gen_task ORDER BY created_at DESC LIMIT ? OFFSET ?",
      limit.value_or(100), offset.value_or(0)));
  Json out = Json::array();
  for (const auto& t : tasks) out.push_back(t.to_json());
  return out;
}

Result<Json> task_count(App& app) {
  auto conn = TRY(app.state.pool->acquire());
  return Json(TRY(query_int(*conn, "SELECT COUNT(*) FROM gen_task")));
}

Result<TaskStats> task_stats(App& app) {
  auto conn = TRY(app.state.pool->acquire());
  TaskStats stats;
  stats.active = TRY(query_int(*conn, "SELECT COUNT(*) FROM gen_task WHERE status IN " + std::string(kActive)));
  stats.today_succeeded = TRY(query_int(*conn, "SELECT COUNT(*) FROM gen_task WHERE status='succeeded' AND updated_at >= ?",
                                        day_start_utc8(app.clock->now_ms())));
  stats.failed = TRY(query_int(*conn, "SELECT COUNT(*) FROM gen_task WHERE status='failed'"));
  stats.total = TRY(query_int(*conn, "SELECT COUNT(*) FROM gen_task"));
  return stats;
}

Result<Json> task_cancel(App& app, const std::string& id) {
  auto conn = TRY(app.state.pool->acquire());
  int64_t changed = TRY(conn->run(
      "UPDATE gen_task SET status='canceled', updated_at=? WHERE id=? AND status IN " + std::string(kActive),
      app.clock->now_ms(), id));
  if (changed == 0) return app_err(code::TASK_STATE, "task not cancelable");
  return Json(nullptr);
}

// The cloud job id stays: the runner forgets it when the cloud reports the job
// failed, so a stored id still names a job that may hold a paid result, and the
// retry asks for that result instead of paying for a new job.
Result<Json> task_retry(App& app, const std::string& id) {
  {
    auto conn = TRY(app.state.pool->acquire());
    int64_t changed = TRY(conn->run(
        "UPDATE gen_task SET status='queued', error_code=NULL, error_msg=NULL, updated_at=? "
        "WHERE id=? AND status IN ('failed','canceled')",
        app.clock->now_ms(), id));
    if (changed == 0) return app_err(code::TASK_STATE, "task not retryable");
  }
  app.queue->enqueue(id);
  return Json(nullptr);
}

}  // namespace

void register_task_commands(CommandTable& table) {
  table.add("task_list", {"limit", "offset"}, task_list);
  table.add("task_count", task_count);
  table.add("task_stats", task_stats);
  table.add("task_cancel", {"id"}, task_cancel);
  table.add("task_retry", {"id"}, task_retry);
}

}  // namespace vistora
