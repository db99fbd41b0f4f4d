/*
 * Shares a limited number of slots among jobs and runs each job as stretches on runtime threads
 * with timers between them. An enqueued id waits until start_ready_locked gives it a slot; run
 * then executes a stretch, and go_on either arms the next timer or lets finish free the slot and
 * start the next id. The counters and id sets change only under mu_, while failures are recorded
 * after it is released. Closures hold the queue through shared_from_this, so it must be owned by a
 * shared_ptr.
 */
#include "queue/task_queue.hpp"

#include <algorithm>

#include "core/text.hpp"
#include "records/task.hpp"

namespace vistora {

// A concurrency of 0 becomes one slot; with none, no job could ever start.
TaskQueue::TaskQueue(std::shared_ptr<Runtime> runtime, AppState state, std::shared_ptr<EventSink> events,
                     std::shared_ptr<Clock> clock, uint64_t concurrency)
    : runtime_(std::move(runtime)),
      state_(std::move(state)),
      events_(std::move(events)),
      clock_(std::move(clock)),
      slots_(std::clamp<uint64_t>(concurrency, 1, kMaxJobSlots)) {}

void TaskQueue::set_job(Job job) {
  Unstarted unstarted;
  {
    std::lock_guard lock(mu_);
    job_ = std::move(job);
    // Ids enqueued before there was a job have been waiting for this.
    unstarted = start_ready_locked();
  }
  fail_unstarted(unstarted);
}

void TaskQueue::enqueue(std::string task_id) {
  Unstarted unstarted;
  {
    std::lock_guard lock(mu_);
    // A failed insert means the id is already live. If it still waits, that coming run is enough;
    // otherwise it holds a slot and is noted in again_, a set, so three repeats still give one
    // extra run.
    if (!live_.insert(task_id).second) {
      bool waiting = std::find(waiting_.begin(), waiting_.end(), task_id) != waiting_.end();
      if (!waiting) again_.insert(std::move(task_id));
      return;
    }
    waiting_.push_back(std::move(task_id));
    unstarted = start_ready_locked();
  }
  fail_unstarted(unstarted);
}

TaskQueue::Unstarted TaskQueue::start_ready_locked() {
  Unstarted unstarted;
  while (!stopping_ && running_ < slots_ && !waiting_.empty() && job_) {
    std::string id = std::move(waiting_.front());
    waiting_.pop_front();
    // Counted before the spawn and taken back if it fails, after which the loop offers the slot to
    // the next id. The closure copies job_, so a later set_job leaves this run alone.
    ++running_;
    ++stretching_;
    auto spawned = runtime_->spawn(
        [self = shared_from_this(), id, job = job_] { self->run(id, [&job, &id] { return job(id); }); });
    if (spawned.ok()) continue;
    --running_;
    --stretching_;
    live_.erase(id);
    again_.erase(id);
    unstarted.emplace_back(id, spawned.error());
  }
  return unstarted;
}

// A task whose runner could not start fails where everyone sees it, and stays retryable.
void TaskQueue::fail_unstarted(const Unstarted& unstarted) {
  for (const auto& [id, err] : unstarted) task_record_failure(*this, id, err);
  if (!unstarted.empty()) idle_cv_.notify_all();
}

// Runs one stretch of a job on this thread. A job that throws must still give
// its slot back and leave the task retryable.
void TaskQueue::run(const std::string& task_id, std::function<JobStep()> stretch) {
  JobStep step;
  try {
    step = stretch();
  } catch (const std::exception& e) {
    step = app_err(code::SERVER, std::string("internal error: ") + e.what());
  } catch (...) {
    step = app_err(code::SERVER, "internal error");
  }
  go_on(task_id, std::move(step));
}

// After a stretch: the job waits for its next one on a timer, keeping its slot
// but no thread, or it has ended.
void TaskQueue::go_on(const std::string& task_id, JobStep step) {
  if (step.next) {
    {
      // Lowered before the timer is armed, so stop spends no grace on a job that only waits;
      // running_ stays up and keeps the slot.
      std::lock_guard lock(mu_);
      --stretching_;
      idle_cv_.notify_all();
    }
    clock_->call_after(step.wait, [self = shared_from_this(), task_id, next = std::move(step.next)]() mutable {
      {
        std::lock_guard lock(self->mu_);
        if (self->stopping_) {  // let go: the task stays active for the next start
          --self->running_;
          self->live_.erase(task_id);
          self->again_.erase(task_id);
          self->idle_cv_.notify_all();
          return;
        }
        // Raised under the same lock that tested stopping_, so a stop either prevents this stretch
        // or sees it counted.
        ++self->stretching_;
      }
      auto spawned = self->runtime_->spawn([self, task_id, next] { self->run(task_id, next); });
      // The error makes a step without `next`, so go_on records it and finish lowers the
      // stretching_ just raised.
      if (!spawned.ok()) self->go_on(task_id, spawned.error());
    });
    return;
  }
  // Recorded before finish, because afterwards a repeated id may be running again and this write
  // could fail that new run.
  if (!step.result.ok()) task_record_failure(*this, task_id, step.result.error());
  finish(task_id);
}

void TaskQueue::finish(const std::string& task_id) {
  Unstarted unstarted;
  {
    std::lock_guard lock(mu_);
    --running_;
    --stretching_;
    // A repeated id stays in live_ and joins the back of the line: if A ends while B waits, B goes
    // first and then A.
    if (again_.erase(task_id)) waiting_.push_back(task_id);
    else live_.erase(task_id);
    unstarted = start_ready_locked();
    idle_cv_.notify_all();
  }
  fail_unstarted(unstarted);
}

void TaskQueue::resume() {
  // The ids are collected first, so the connection is no longer in use when enqueue records a
  // failure through one of its own. A read that breaks off midway still enqueues the ids found so
  // far.
  std::vector<std::string> ids;
  {
    auto conn = state_.pool->acquire();
    if (!conn.ok()) return;
    auto st = (*conn)->query("SELECT id FROM gen_task WHERE status IN ('queued','submitted','polling')");
    if (!st.ok()) return;
    for (;;) {
      auto row = st->step();
      if (!row.ok() || !row.value()) break;
      ids.push_back(st->text(0));
    }
  }
  for (auto& id : ids) enqueue(std::move(id));
}

void TaskQueue::stop(std::chrono::milliseconds grace) {
  std::unique_lock lock(mu_);
  stopping_ = true;
  // Submissions are awaited without limit and the grace starts only afterwards: with 3 s of
  // submission left and a grace of 2 s, this can block for 5 s.
  idle_cv_.wait(lock, [&] { return submitting_ == 0; });
  idle_cv_.wait_for(lock, grace, [&] { return stretching_ == 0; });
}

bool TaskQueue::stopping() {
  std::lock_guard lock(mu_);
  return stopping_;
}

bool TaskQueue::begin_submission() {
  std::lock_guard lock(mu_);
  // Testing the flag and counting under one lock lets no submission slip in after stop has set it.
  // Each true needs one end_submission, or stop waits forever.
  if (stopping_) return false;
  ++submitting_;
  return true;
}

void TaskQueue::end_submission() {
  std::lock_guard lock(mu_);
  --submitting_;
  idle_cv_.notify_all();
}

bool TaskQueue::wait_idle(std::chrono::milliseconds limit) {
  std::unique_lock lock(mu_);
  // Ids that cannot start, for want of a job or because of a stop, do not count as work.
  return idle_cv_.wait_for(lock, limit,
                           [&] { return running_ == 0 && (waiting_.empty() || !job_ || stopping_); });
}

size_t TaskQueue::active_count() {
  std::lock_guard lock(mu_);
  return live_.size();
}

void task_emit_updated(TaskQueue& q, const std::string& task_id) {
  auto conn = q.state().pool->acquire();
  if (!conn.ok()) return;
  auto st = (*conn)->query(
      "SELECT id, kind, target_type, target_id, provider, provider_task_id, status, error_code, "
      "error_msg, cost_credits, billing_mode, created_at, updated_at FROM gen_task WHERE id = ?",
      task_id);
  if (!st.ok()) return;
  auto row = st->step();
  if (!row.ok() || !row.value()) return;
  auto task = GenTask::from_row(*st);
  if (!task.ok()) return;
  q.events().emit("task_updated", task->to_json());
}

namespace {
// Runs a status write that applies only to an active task. Answers whether an
// event should follow: not when the task had already ended (a cancel is final).
template <class... A>
bool write_if_active(TaskQueue& q, std::string_view sql, A&&... args) {
  auto conn = q.state().pool->acquire();
  // A database error answers true, as the task may well be active; only an update that matched no
  // row says it has ended.
  if (!conn.ok()) return true;
  auto r = (*conn)->run(sql, std::forward<A>(args)...);
  return !r.ok() || r.value() > 0;
}
}  // namespace

bool task_set_status(TaskQueue& q, const std::string& task_id, std::string_view status) {
  if (!write_if_active(q,
                       "UPDATE gen_task SET status=?, updated_at=? WHERE id=? "
                       "AND status IN ('queued','submitted','polling')",
                       status, q.clock().now_ms(), task_id))
    return false;
  task_emit_updated(q, task_id);
  return true;
}

void task_record_failure(TaskQueue& q, const std::string& task_id, const AppError& err, CloudJob job_id) {
  // Status and job id change in one statement, so a task that had already ended keeps its id even
  // with Forget.
  if (write_if_active(q,
                      "UPDATE gen_task SET status='failed', error_code=?, error_msg=?, updated_at=?, "
                      "provider_task_id=CASE WHEN ? THEN NULL ELSE provider_task_id END "
                      "WHERE id=? AND status IN ('queued','submitted','polling')",
                      err.code, truncate_chars(err.detail, 500), q.clock().now_ms(),
                      job_id == CloudJob::Forget ? 1 : 0, task_id))
    task_emit_updated(q, task_id);
}

}  // namespace vistora
