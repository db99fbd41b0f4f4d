#pragma once
// Generation tasks: the task row, the request snapshot the queue submits from,
// and the answers of the task commands.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "db/sqlite.hpp"
#include "records/shot.hpp"

namespace vistora {

// A `gen_task` row without its `request`: the item of `task_list` and the
// payload of "task_updated".
struct GenTask {
  std::string id;
  std::string kind;
  std::string target_type;
  std::string target_id;
  std::string provider;
  std::optional<std::string> provider_task_id;
  std::string status;
  std::optional<std::string> error_code;
  std::optional<std::string> error_msg;
  std::optional<int64_t> cost_credits;
  std::optional<std::string> billing_mode;
  int64_t created_at = 0;
  int64_t updated_at = 0;

  static Result<GenTask> from_row(const Stmt& row);
  Json to_json() const;
};

// The generation request as it was when the task was created, stored as JSON
// text in `gen_task.request`; all the queue needs to submit the task again.
// `project_id` is always a top-level string of the stored text, since other
// queries find a project's tasks by it.
struct TaskRequest {
  std::string prompt;
  std::vector<std::string> ref_paths;
  int64_t duration_s = 0;
  std::string resolution;  // empty: the queue takes the setting `resolution`
  std::string ratio;
  int64_t n = 0;
  std::string quality;
  std::string first_frame;
  std::string project_id;
  std::optional<std::string> episode_id;
  std::optional<std::string> shot_id;
  std::optional<std::string> asset_id;

  Json to_json() const;
  // Reads a stored snapshot: exactly one JSON value, a field given twice refused.
  static Expected<TaskRequest, std::string> from_json(std::string_view text);
};

// The answer of `gen_task_result`: the task's status and its takes, oldest first.
struct GenTaskResult {
  std::string status;
  std::optional<std::string> error_code;
  std::vector<Take> takes;

  Json to_json() const;
};

// The answer of `task_stats`.
struct TaskStats {
  int64_t active = 0;
  int64_t today_succeeded = 0;
  int64_t failed = 0;
  int64_t total = 0;

  Json to_json() const;
};

}  // namespace vistora
