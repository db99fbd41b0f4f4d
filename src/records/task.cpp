/*
 * Maps the task records to and from their outside forms through field tables that pair a name with
 * a member. `GenTask` is read from a database row and written as JSON through the same table, so a
 * change there alters both directions. `TaskRequest` goes out as JSON and comes back from text,
 * also through one table, while the result and the statistics are only written.
 */
#include "records/task.hpp"

#include "records/fields.hpp"

namespace vistora {

namespace {

using records::field;

const auto kGenTaskFields = std::tuple{
    field("id", &GenTask::id),
    field("kind", &GenTask::kind),
    field("target_type", &GenTask::target_type),
    field("target_id", &GenTask::target_id),
    field("provider", &GenTask::provider),
    field("provider_task_id", &GenTask::provider_task_id),
    field("status", &GenTask::status),
    field("error_code", &GenTask::error_code),
    field("error_msg", &GenTask::error_msg),
    field("cost_credits", &GenTask::cost_credits),
    field("billing_mode", &GenTask::billing_mode),
    field("created_at", &GenTask::created_at),
    field("updated_at", &GenTask::updated_at),
};

// `prompt` and `project_id` are the two entries with neither an `or_absent` value nor an optional
// member. Snapshots already stored are read through this table, so a new field needs one or the
// other if older text is to stay readable.
const auto kRequestFields = std::tuple{
    field("prompt", &TaskRequest::prompt),
    field("ref_paths", &TaskRequest::ref_paths).or_absent({}),
    field("duration_s", &TaskRequest::duration_s).or_absent(0),
    field("resolution", &TaskRequest::resolution).or_absent(""),
    field("ratio", &TaskRequest::ratio).or_absent(""),
    field("n", &TaskRequest::n).or_absent(0),
    field("quality", &TaskRequest::quality).or_absent(""),
    field("first_frame", &TaskRequest::first_frame).or_absent(""),
    field("project_id", &TaskRequest::project_id),
    field("episode_id", &TaskRequest::episode_id),
    field("shot_id", &TaskRequest::shot_id),
    field("asset_id", &TaskRequest::asset_id),
};

// Counts the entries from `prompt` to `project_id`; the three optional ids follow. Adding,
// removing or moving an entry in that stretch means changing this number as well.
constexpr size_t kRequestLeastElements = 9;  // through `project_id`
constexpr int kRequestDepth = 1;             // the snapshot is the top-level object

const auto kResultFields = std::tuple{
    field("status", &GenTaskResult::status),
    field("error_code", &GenTaskResult::error_code),
    field("takes", &GenTaskResult::takes),
};

const auto kStatsFields = std::tuple{
    field("active", &TaskStats::active),
    field("today_succeeded", &TaskStats::today_succeeded),
    field("failed", &TaskStats::failed),
    field("total", &TaskStats::total),
};

}  // namespace

Result<GenTask> GenTask::from_row(const Stmt& row) { return records::read_row<GenTask>(row, kGenTaskFields); }

Json GenTask::to_json() const { return records::write_object(*this, kGenTaskFields); }

Json TaskRequest::to_json() const { return records::write_object(*this, kRequestFields); }

Expected<TaskRequest, std::string> TaskRequest::from_json(std::string_view text) {
  // The names come from the table that `read_input` uses below, so a field added there is covered
  // by the duplicate check without further work. This check has to happen while parsing, since a
  // parsed object no longer shows that a key came twice. A parse error is handed on unchanged, and
  // no record is built.
  auto value = records::parse_without_duplicates(text, kRequestDepth, records::field_names(kRequestFields));
  if (!value.ok()) return unexpected(std::move(value).error());
  return records::read_input<TaskRequest>(*value, {"struct TaskRequest", kRequestLeastElements}, kRequestFields);
}

Json GenTaskResult::to_json() const { return records::write_object(*this, kResultFields); }

Json TaskStats::to_json() const { return records::write_object(*this, kStatsFields); }

}  // namespace vistora
