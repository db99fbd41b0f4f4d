#pragma once
// The generation-task queue: a fixed number of job slots handed out strictly in
// the order tasks were enqueued. A slot is held for a task's whole job. Each
// task id has at most one live runner: enqueuing an id that is already waiting
// or running starts nothing new, except that an id enqueued while its job runs
// runs once more after that job, so a retry that meets a job ending is never lost.
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "app/app_state.hpp"
#include "app/events.hpp"
#include "app/runtime.hpp"
#include "core/clock.hpp"
#include "core/error.hpp"

namespace vistora {

inline constexpr uint64_t kMaxJobSlots = (uint64_t{1} << 61) - 1;

class TaskQueue : public std::enable_shared_from_this<TaskQueue> {
 public:
  // The work of one task: submit, poll, store. It makes and announces its own
  // status changes; a failure it returns is recorded by the queue.
  using Job = std::function<Status(const std::string& task_id)>;

  TaskQueue(std::shared_ptr<Runtime> runtime, AppState state, std::shared_ptr<EventSink> events,
            std::shared_ptr<Clock> clock, uint64_t concurrency);

  void set_job(Job job);
  // Hands a task to the queue; returns at once.
  void enqueue(std::string task_id);
  // Enqueues every task still queued, submitted or polling, in database order.
  void resume();
  // Stops at a safe point: no job starts from now on, a job inside its
  // submission is waited for until it has stored its cloud job id (or failed),
  // and other running jobs get `grace` to reach their next safe point. Tasks
  // left active stay so in the database for the next start to resume.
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
  void start_ready_locked();
  void run(const std::string& task_id);
  Status run_job(const Job& job, const std::string& task_id);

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
  uint64_t running_ = 0;
  uint64_t submitting_ = 0;
  bool stopping_ = false;
};

// Sets a task's status (only while it is still active) and announces it.
// Answers false when the task had ended (a cancel is final) and nothing changed.
bool task_set_status(TaskQueue& q, const std::string& task_id, std::string_view status);
// Pushes "task_updated" with the task's current row; silent when it cannot be read.
void task_emit_updated(TaskQueue& q, const std::string& task_id);
// What a failure means for the task's cloud job id: kept while the job may still
// hold a paid result (a retry then asks for it again), forgotten when the cloud
// reported the job itself failed (a retry must start a new one).
enum class CloudJob { Keep, Forget };

// Marks an active task failed with the error's code and the first 500 characters
// of its detail, and announces it.
void task_record_failure(TaskQueue& q, const std::string& task_id, const AppError& err,
                         CloudJob job_id = CloudJob::Keep);

}  // namespace vistora
