#pragma once
// The generation-task queue: a fixed number of job slots handed out strictly in
// the order tasks were enqueued. A slot is held for a task's whole job, its
// waits between status requests included; a waiting job holds no thread (its
// next stretch is a timer on the clock). Each task id has at most one live
// runner: enqueuing an id that is already waiting or running starts nothing
// new, except that an id enqueued while its job runs runs once more after that
// job, so a retry that meets a job ending is never lost.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "app/app_state.hpp"
#include "app/events.hpp"
#include "app/runtime.hpp"
#include "core/clock.hpp"
#include "core/error.hpp"

namespace vistora {

inline constexpr uint64_t kMaxJobSlots = (uint64_t{1} << 61) - 1;

// What one stretch of a job answers: the job has ended (with a failure for the
// queue to record, or none), or it goes on with `next` once `wait` has passed.
struct JobStep {
  Status result;
  std::chrono::milliseconds wait{0};
  std::function<JobStep()> next;

  JobStep(Status s = {}) : result(std::move(s)) {}  // NOLINT: a job that ends with `s`
  JobStep(AppError e) : result(std::move(e)) {}     // NOLINT: a job that fails with `e`
  static JobStep after(std::chrono::milliseconds wait, std::function<JobStep()> next) {
    JobStep step;
    step.wait = wait;
    step.next = std::move(next);
    return step;
  }
};

class TaskQueue : public std::enable_shared_from_this<TaskQueue> {
 public:
  // The work of one task: submit, poll, store. It makes and announces its own
  // status changes; a failure it returns is recorded by the queue.
  using Job = std::function<JobStep(const std::string& task_id)>;

  TaskQueue(std::shared_ptr<Runtime> runtime, AppState state, std::shared_ptr<EventSink> events,
            std::shared_ptr<Clock> clock, uint64_t concurrency);

  void set_job(Job job);
  // Hands a task to the queue; returns at once.
  void enqueue(std::string task_id);
  // Enqueues every task still queued, submitted or polling, in database order.
  void resume();
  // Stops at a safe point: no job starts or goes on from now on (a waiting job
  // is let go at once), a job inside its submission is waited for until it has
  // stored its cloud job id (or failed), and jobs running a stretch get `grace`
  // to end it. Tasks left active stay so in the database for the next start.
  void stop(std::chrono::milliseconds grace);
  bool stopping();
  // Bracket a job's stretch from marking the task submitted to storing the
  // cloud's job id, which a stop never cuts. `begin_submission` answers false
  // once the queue stops: the job then ends without submitting.
  bool begin_submission();
  void end_submission();

  uint64_t slots() const { return slots_; }
  const AppState& state() const { return state_; }
  EventSink& events() const { return *events_; }
  Clock& clock() const { return *clock_; }
  // Blocks until no task waits or runs, at most `limit`; false when time ran out
  // (tests and tools).
  bool wait_idle(std::chrono::milliseconds limit);
  size_t active_count();

 private:
  // Ids whose runner could not be started, with why.
  using Unstarted = std::vector<std::pair<std::string, AppError>>;
  Unstarted start_ready_locked();
  void fail_unstarted(const Unstarted& unstarted);
  void run(const std::string& task_id, std::function<JobStep()> stretch);
  void go_on(const std::string& task_id, JobStep step);
  void finish(const std::string& task_id);

  std::shared_ptr<Runtime> runtime_;
  AppState state_;
  std::shared_ptr<EventSink> events_;
  std::shared_ptr<Clock> clock_;
  uint64_t slots_;
  Job job_;

  std::mutex mu_;
  std::condition_variable idle_cv_;
  std::deque<std::string> waiting_;
  std::set<std::string> live_;  // waiting or running
  std::set<std::string> again_;  // running, and enqueued once more meanwhile
  uint64_t running_ = 0;     // jobs holding a slot, waiting ones included
  uint64_t stretching_ = 0;  // jobs running a stretch on a thread
  uint64_t submitting_ = 0;
  bool stopping_ = false;
};

// Sets a task's status (only while it is still active) and announces it.
// Answers false when the task had ended (a cancel is final) and nothing changed.
bool task_set_status(TaskQueue& q, const std::string& task_id, std::string_view status);
// Pushes "task_updated" with the task's current row; silent when it cannot be read.
void task_emit_updated(TaskQueue& q, const std::string& task_id);
// What a failure means for the task's cloud job id: kept while the job may still
// hold a paid result (a retry then asks for it again), forgotten when the job
// can give nothing more (a retry must start a new one).
enum class CloudJob { Keep, Forget };

// Marks an active task failed with the error's code and the first 500 characters
// of its detail, and announces it.
void task_record_failure(TaskQueue& q, const std::string& task_id, const AppError& err,
                         CloudJob job_id = CloudJob::Keep);

}  // namespace vistora
