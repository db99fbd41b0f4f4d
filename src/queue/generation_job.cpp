#include "queue/generation_job.hpp"

#include <filesystem>
#include <optional>
#include <vector>

#include "cloud/cloud_client.hpp"
#include "cloud/transfer.hpp"
#include "core/ids.hpp"
#include "core/paths.hpp"
#include "db/rows.hpp"
#include "queue/job_request.hpp"
#include "queue/job_status.hpp"
#include "records/task.hpp"
#include "services/media_store.hpp"
#include "services/settings.hpp"

namespace vistora {

namespace {

constexpr std::string_view kActive = "('queued','submitted','polling')";

struct TaskRow {
  std::string status;
  std::string kind;
  std::string request;
  std::optional<std::string> provider_task_id;
};

Result<std::optional<TaskRow>> load_active(DbPool& pool, const std::string& id) {
  auto conn = TRY(pool.acquire());
  auto st = TRY(conn->query(
      "SELECT status, kind, request, provider_task_id FROM gen_task WHERE id = ? AND status IN " + std::string(kActive),
      id));
  if (!TRY(st.step())) return std::optional<TaskRow>();
  return std::optional<TaskRow>(
      TaskRow{st.text(0), st.text(1), st.text(2), st.is_null(3) ? std::nullopt : std::optional(st.text(3))});
}

// False when the task has ended or is gone; a read that fails counts as active,
// so a brief database hiccup never drops a paid job.
bool still_active(DbPool& pool, const std::string& id) {
  auto conn = pool.acquire();
  if (!conn.ok()) return true;
  auto st = (*conn)->query("SELECT status FROM gen_task WHERE id = ?", id);
  if (!st.ok()) return true;
  auto row = st->step();
  if (!row.ok()) return true;
  if (!*row) return false;
  std::string status = st->text(0);
  return status == "queued" || status == "submitted" || status == "polling";
}

// Stores the cloud's job id whatever the status, so a result the user pays for
// can always be fetched again; only an active task becomes 'polling'. Answers
// whether the task is still active.
Result<bool> store_job_id(TaskQueue& q, const std::string& id, const std::string& job_id) {
  auto conn = TRY(q.state().pool->acquire());
  auto st = TRY(conn->query("UPDATE gen_task SET provider_task_id=?, "
                            "updated_at=CASE WHEN status IN " + std::string(kActive) + " THEN ? ELSE updated_at END, "
                            "status=CASE WHEN status IN " + std::string(kActive) + " THEN 'polling' ELSE status END "
                            "WHERE id=? RETURNING status",
                            job_id, q.clock().now_ms(), id));
  bool polling = TRY(st.step()) && st.text(0) == "polling";
  TRY(st.run());
  return polling;
}

// One take to be written, with the media files this run stored for it; those
// are removed again unless the take is committed.
struct StoredTake {
  std::string file_path;
  std::optional<std::string> thumb_path;
  std::optional<std::string> sha256;
  std::vector<std::string> owned_files;  // media paths written by this run
};

void remove_files(const std::filesystem::path& media_dir, const std::vector<StoredTake>& takes) {
  for (const auto& take : takes)
    for (const auto& rel : take.owned_files)
      if (auto path = resolve_media_path(media_dir, rel); path.ok()) {
        std::error_code ec;
        std::filesystem::remove(*path, ec);
      }
}

// Streams `url` into a new file of `folder` without holding it in memory. The
// folder, built from ids of the snapshot, goes through the media-path resolver
// when the file is opened. A result the cloud no longer has (404, 410) can
// never be fetched: the cloud job is then spent.
Result<StoredMedia> download_into(const CloudClient& client, const std::filesystem::path& media_dir,
                                  const std::string& folder, std::string_view ext, const std::string& url,
                                  CloudJob& job_after_failure) {
  auto writer = TRY(MediaWriter::open(media_dir, folder, ext));
  int reply_status = 0;
  auto fetched = cloud_download_to(client, url, [&](std::string_view chunk) { return writer.write(chunk); },
                                   &reply_status);
  if (!fetched.ok()) {
    if (reply_status == 404 || reply_status == 410) job_after_failure = CloudJob::Forget;
    return fetched.error();
  }
  return writer.finish();
}

std::string id_or_placeholder(const std::optional<std::string>& id) { return id.value_or("_"); }

Result<std::vector<StoredTake>> store_video(const CloudClient& client, const std::filesystem::path& media_dir,
                                            const TaskRequest& req, const JobStatus& status, CloudJob& spent) {
  std::string folder = req.project_id + "/episodes/" + id_or_placeholder(req.episode_id) + "/shots/" +
                       id_or_placeholder(req.shot_id) + "/takes";
  auto stored = TRY(download_into(client, media_dir, folder, "mp4", *status.video_url, spent));
  return std::vector<StoredTake>{{stored.rel_path, std::nullopt, stored.sha256, {stored.rel_path}}};
}

Result<std::vector<StoredTake>> store_pictures(const CloudClient& client, const std::filesystem::path& media_dir,
                                               const TaskRequest& req, const JobStatus& status, CloudJob& spent) {
  std::string folder = req.project_id + "/assets/" + id_or_placeholder(req.asset_id) + "/gen";
  std::vector<StoredTake> takes;
  for (const auto& url : status.image_urls) {
    if (url.starts_with("http")) {
      takes.push_back({url, url, std::nullopt, {}});
      continue;
    }
    auto stored = download_into(client, media_dir, folder, "jpg", url, spent);
    if (!stored.ok()) {
      remove_files(media_dir, takes);
      return stored.error();
    }
    auto thumb = media_make_thumbnail(media_dir, stored->rel_path);
    StoredTake take{stored->rel_path, thumb, std::nullopt, {stored->rel_path}};
    if (thumb) take.owned_files.push_back(*thumb);
    takes.push_back(std::move(take));
  }
  return takes;
}

// Writes the takes, the shot's selected take and 'succeeded' together, so a
// crash can neither lose the result nor store it twice. Answers false, writing
// nothing, when the task was canceled meanwhile.
Result<bool> commit_takes(TaskQueue& q, const std::string& id, const std::string& kind, const TaskRequest& req,
                          const std::vector<StoredTake>& takes) {
  auto conn = TRY(q.state().pool->acquire());
  auto tx = TRY(WriteTx::begin(*conn));
  int64_t now = q.clock().now_ms();
  if (TRY(conn->run("UPDATE gen_task SET status='succeeded', updated_at=? WHERE id=? AND status IN " +
                        std::string(kActive),
                    now, id)) == 0)
    return false;
  bool video = kind == "video";
  std::optional<std::string> shot_id = video ? req.shot_id : std::nullopt;
  std::optional<double> duration = video ? std::optional(static_cast<double>(req.duration_s)) : std::nullopt;
  for (const auto& take : takes) {
    std::string take_id = new_id();
    TRY(conn->run("INSERT INTO take (id, shot_id, task_id, file_path, thumb_path, duration_s, sha256, created_at) "
                  "VALUES (?,?,?,?,?,?,?,?)",
                  take_id, shot_id, id, take.file_path, take.thumb_path, duration, take.sha256, now));
    // The take stands without being selected, so a failure here is not the task's.
    if (shot_id) (void)conn->run("UPDATE shot SET selected_take_id=? WHERE id=?", take_id, *shot_id);
  }
  TRY(tx.commit());
  return true;
}

bool shot_exists(DbPool& pool, const std::string& shot_id) {
  auto conn = pool.acquire();
  if (!conn.ok()) return true;
  auto n = query_int(**conn, "SELECT COUNT(*) FROM shot WHERE id = ?", shot_id);
  return !n.ok() || *n > 0;
}

// Stores what a succeeded job made. Answers the failure with what it means for
// the cloud job: spent when its result is gone or its shot was deleted, so a
// retry submits afresh; kept otherwise.
Result<void> store_result(TaskQueue& q, const CloudClient& client, const std::string& id, const std::string& kind,
                          const TaskRequest& req, const JobStatus& status, CloudJob& spent) {
  const auto& media_dir = q.state().media_dir;
  std::vector<StoredTake> takes;
  if (kind == "video") takes = TRY(store_video(client, media_dir, req, status, spent));
  else if (kind == "image") takes = TRY(store_pictures(client, media_dir, req, status, spent));
  else return app_err_param("unknown task kind " + kind);
  auto committed = commit_takes(q, id, kind, req, takes);
  if (!committed.ok() || !*committed) remove_files(media_dir, takes);
  if (!committed.ok()) {
    if (kind == "video" && req.shot_id && !shot_exists(*q.state().pool, *req.shot_id)) spent = CloudJob::Forget;
    return committed.error();
  }
  if (*committed) task_emit_updated(q, id);
  return {};
}

std::string job_path(const std::string& job_id) { return "/v1/ai/jobs/" + job_id; }

// Fails a task whose cloud job can give nothing more (it failed, was canceled,
// succeeded without a video, is unknown to the cloud, its result is gone or
// its shot deleted): the job id is forgotten, so a retry pays for a new job
// instead of asking this one forever.
JobStep fail_spent_job(TaskQueue& q, const std::string& id, const AppError& err) {
  task_record_failure(q, id, err, CloudJob::Forget);
  return {};
}

// How long a job keeps asking a cloud that gives no answer at all. Then it
// fails with E_NETWORK and frees its slot; its job id stays, so a retry
// fetches the result already paid for.
constexpr std::chrono::minutes kUnreachableLimit{30};

// A job with a cloud job id, between its stretches: what it needs to go on
// after a wait, which holds no thread.
class PollingJob : public std::enable_shared_from_this<PollingJob> {
 public:
  PollingJob(TaskQueue& q, CloudClient client, std::string id, TaskRow row, TaskRequest req)
      : q_(q), client_(std::move(client)), id_(std::move(id)), row_(std::move(row)), req_(std::move(req)),
        last_answer_ms_(q.clock().now_ms()) {}

  // Submits the request and goes on with the reply.
  JobStep submit() {
    auto reply = submit_and_store_id();
    if (!reply.ok()) return reply.error();
    if (!*reply) return {};
    return check(job_status_from_reply(**reply));
  }

  // Goes on with the job id kept from an earlier run. The job may have finished
  // while the program was closed; a network failure only means "ask again".
  JobStep resume() {
    job_id_ = *row_.provider_task_id;
    // A retried task is polling again, and says so.
    if (row_.status != "polling" && !task_set_status(q_, id_, "polling")) return {};
    return ask();
  }

 private:
  // Nothing when the task ended or the queue stopped before submitting.
  Result<std::optional<Json>> submit_and_store_id() {
    // An exit never falls between paying for a job and storing its id.
    if (!q_.begin_submission()) return std::optional<Json>();
    struct SubmissionEnd {
      TaskQueue& q;
      ~SubmissionEnd() { q.end_submission(); }
    } submission_end{q_};
    if (!task_set_status(q_, id_, "submitted")) return std::optional<Json>();
    Json body = job_request_body(*q_.state().pool, q_.state().media_dir, id_, row_.kind, req_);
    Json reply = TRY(cloud_request_authed(client_, "POST", "/v1/ai/jobs", body));
    if (!reply.is_object() || !reply.contains("id") || !reply["id"].is_string() ||
        reply["id"].get<std::string>().empty())
      return app_err(code::SERVER, "no job id in response");
    job_id_ = reply["id"].get<std::string>();
    if (!TRY(store_job_id(q_, id_, job_id_))) return std::optional<Json>();
    task_emit_updated(q_, id_);
    last_answer_ms_ = q_.clock().now_ms();
    return std::optional<Json>(std::move(reply));
  }

  JobStep check(const JobStatus& current) {
    if (current.failed()) return fail_spent_job(q_, id_, cloud_job_failure(current));
    if (!current.succeeded()) return wait_then_poll();
    if (row_.kind == "video" && !current.video_url)
      return fail_spent_job(q_, id_, app_err(code::SERVER, "no video url"));
    CloudJob spent = CloudJob::Keep;
    auto stored = store_result(q_, client_, id_, row_.kind, req_, current, spent);
    if (stored.ok()) return {};
    if (spent == CloudJob::Forget) return fail_spent_job(q_, id_, stored.error());
    return stored.error();
  }

  JobStep wait_then_poll() {
    return JobStep::after(backoff_.next(), [self = shared_from_this()] { return self->poll(); });
  }

  JobStep poll() {
    if (q_.stopping() || !still_active(*q_.state().pool, id_)) return {};
    return ask();
  }

  // One status request. A network failure is passed over until the cloud has
  // given no answer for the limit; any other failure ends the job.
  JobStep ask() {
    auto reply = cloud_request_authed(client_, "GET", job_path(job_id_));
    if (reply.ok()) {
      last_answer_ms_ = q_.clock().now_ms();
      return check(job_status_from_reply(*reply));
    }
    const AppError& err = reply.error();
    if (err.code == code::NOT_FOUND) return fail_spent_job(q_, id_, err);
    if (err.code != code::NETWORK) return err;
    if (q_.clock().now_ms() - last_answer_ms_ >=
        std::chrono::duration_cast<std::chrono::milliseconds>(kUnreachableLimit).count())
      return app_err(code::NETWORK, "the cloud service has not answered for 30 minutes: " + err.detail);
    return wait_then_poll();
  }

  TaskQueue& q_;
  CloudClient client_;
  std::string id_;
  TaskRow row_;
  TaskRequest req_;
  std::string job_id_;
  PollBackoff backoff_;
  int64_t last_answer_ms_;
};

}  // namespace

JobStep task_queue_process(TaskQueue& q, const std::shared_ptr<TokenStore>& tokens, const std::string& id) {
  DbPool& pool = *q.state().pool;
  auto row = TRY(load_active(pool, id));
  if (!row) return {};
  auto req = TaskRequest::from_json(row->request);
  if (!req.ok()) return app_err_param("bad request snapshot");
  CloudClient client = cloud_client_new(setting_get_or(pool, "server_base_url", ""), tokens);
  bool kept_job = row->provider_task_id.has_value();
  auto job = std::make_shared<PollingJob>(q, std::move(client), id, std::move(*row), std::move(*req));
  return kept_job ? job->resume() : job->submit();
}

}  // namespace vistora
