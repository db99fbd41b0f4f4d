/*
 * Drives the task queue on a real runtime and database, with a clock set by hand and events that
 * are recorded. A test enqueues ids, the queue runs its job function for them within a limited
 * number of slots, and the test then looks at start order, task rows and events. Jobs run on other
 * threads, so a test waits for a start or for the idle queue before it checks results. Jobs that
 * capture locals by reference also need that idle wait before the test returns.
 */
#include "queue/task_queue.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <set>
#include <thread>

#include "db/migration.hpp"
#include "queue/manual_clock.hpp"
#include "support/recording_events.hpp"
#include "support/temp_dir.hpp"

namespace vistora {
namespace {

using namespace std::chrono_literals;

// A job that records its start and then holds its slot until the test lets it go.
class HeldJobs {
 public:
  // The wait gives up the mutex, so several jobs can be held at once. A release is remembered: an
  // id released before it starts, or started a second time, passes straight through. After 20
  // seconds the job ends successfully anyway, so a forgotten release slows a test but does not
  // hang it.
  Status run(const std::string& id) {
    std::unique_lock lock(mu_);
    started_.push_back(id);
    cv_.notify_all();
    cv_.wait_for(lock, 20s, [&] { return released_.count(id) > 0; });
    return {};
  }
  // Counts starts since the beginning of the test, not jobs running now. False means the time ran
  // out.
  bool wait_started(size_t n) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, 20s, [&] { return started_.size() >= n; });
  }
  void release(const std::string& id) {
    std::lock_guard lock(mu_);
    released_.insert(id);
    // Held jobs and `wait_started` share one condition variable with different conditions, so
    // waking a single waiter could pick the wrong one.
    cv_.notify_all();
  }
  std::vector<std::string> started() {
    std::lock_guard lock(mu_);
    return started_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> started_;
  std::set<std::string> released_;
};

class TaskQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = db_open((dir.path() / "vistora.db").string());
    ASSERT_TRUE(opened.ok());
    state = AppState{*opened, dir.path() / "media"};
  }
  std::shared_ptr<TaskQueue> make_queue(uint64_t concurrency) {
    auto q = std::make_shared<TaskQueue>(runtime, state, events, clock, concurrency);
    q->set_job([this](const std::string& id) { return held.run(id); });
    return q;
  }
  void insert(const std::string& id, const std::string& status) {
    auto conn = state.pool->acquire();
    ASSERT_TRUE(conn.ok());
    ASSERT_TRUE((*conn)
                    ->run("INSERT INTO gen_task(id, kind, target_type, target_id, request, status, created_at, "
                          "updated_at) VALUES (?,'video','shot','s','{}',?,0,0)",
                          id, status)
                    .ok());
  }
  // The column name is joined into the SQL because a placeholder can stand only for a value. A
  // missing row reads as empty text.
  std::string column(const std::string& id, const std::string& col) {
    auto conn = state.pool->acquire();
    auto st = (*conn)->query("SELECT " + col + " FROM gen_task WHERE id=?", id);
    return st->step().value() ? st->text(0) : "";
  }
  // The queue's idle wait, bounded so a stuck job fails the test instead of hanging it.
  static bool settle(const std::shared_ptr<TaskQueue>& q) { return q->wait_idle(30s); }

  TempDir dir;
  AppState state;
  std::shared_ptr<Runtime> runtime = std::make_shared<Runtime>();
  std::shared_ptr<RecordingEvents> events = std::make_shared<RecordingEvents>();
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  HeldJobs held;
};

TEST_F(TaskQueueTest, SlotsAreAtLeastOne) {
  for (auto [asked, slots] : {std::pair<uint64_t, uint64_t>{0, 1}, {1, 1}, {3, 3}})
    EXPECT_EQ(TaskQueue(runtime, state, events, clock, asked).slots(), slots);
}

TEST_F(TaskQueueTest, ThreeSlotsRunThreeJobsAndTheFourthEnqueuedStartsNext) {
  auto q = make_queue(3);
  for (auto id : {"t1", "t2", "t3", "t4", "t5"}) q->enqueue(id);
  ASSERT_TRUE(held.wait_started(3));
  auto first = held.started();  // the three run side by side, so they may begin in any order
  EXPECT_EQ(std::set<std::string>(first.begin(), first.end()), (std::set<std::string>{"t1", "t2", "t3"}));
  // The set above would hide an id that started twice; the size does not.
  EXPECT_EQ(first.size(), 3u);
  // Counts the three running jobs and the two still waiting for a slot.
  EXPECT_EQ(q->active_count(), 5u);
  held.release("t2");
  ASSERT_TRUE(held.wait_started(4));
  EXPECT_EQ(held.started().back(), "t4");
  for (auto id : {"t1", "t3", "t4", "t5"}) held.release(id);
  ASSERT_TRUE(settle(q));
  // Once the others have started, t5 is the only one left, so it comes last whatever order the
  // slots free up in.
  EXPECT_EQ(held.started().back(), "t5");
  EXPECT_EQ(held.started().size(), 5u);
}

// The ids arrive unsorted, so running them by name would show. Asking for 0 slots gives one.
TEST_F(TaskQueueTest, OneSlotRunsJobsOneAfterAnotherInArrivalOrder) {
  auto q = make_queue(0);
  for (auto id : {"c", "a", "b"}) q->enqueue(id);
  for (size_t n = 1; n <= 3; ++n) {
    ASSERT_TRUE(held.wait_started(n));
    // The running job has not been released yet, so a further start here would mean two jobs
    // shared the slot.
    EXPECT_EQ(held.started().size(), n);
    held.release(held.started().back());
  }
  ASSERT_TRUE(settle(q));
  EXPECT_EQ(held.started(), (std::vector<std::string>{"c", "a", "b"}));
}

// The second slot is free throughout, so it is the id itself that holds back another run. Both
// enqueues during the run merge into one rerun: three calls, two starts. The rerun needs no new
// release.
TEST_F(TaskQueueTest, AnIdHasOneRunnerAndAnEnqueueDuringItsRunRunsItOnceMore) {
  auto q = make_queue(2);
  q->enqueue("t");
  ASSERT_TRUE(held.wait_started(1));
  q->enqueue("t");  // a retry while the job runs
  q->enqueue("t");
  EXPECT_EQ(q->active_count(), 1u);
  held.release("t");
  ASSERT_TRUE(settle(q));
  EXPECT_EQ(held.started(), (std::vector<std::string>{"t", "t"}));
}

TEST_F(TaskQueueTest, ResumeEnqueuesOnlyActiveTasks) {
  for (auto status : {"queued", "submitted", "polling", "succeeded", "failed", "canceled"}) insert(status, status);
  auto q = make_queue(1);
  // Released up front, so the single slot moves through the resumed jobs without further help.
  // Each row's id is its status, which lets the start list show which statuses were picked up.
  for (auto id : {"queued", "submitted", "polling"}) held.release(id);
  q->resume();
  ASSERT_TRUE(settle(q));
  auto started = held.started();
  EXPECT_EQ(std::set<std::string>(started.begin(), started.end()),
            (std::set<std::string>{"queued", "submitted", "polling"}));
  EXPECT_EQ(started.size(), 3u);
}

// The limit counts characters, not bytes. The sign used takes three bytes in UTF-8, so 600 of them
// are stored as 500, or 1500 bytes, and none is cut in half.
TEST_F(TaskQueueTest, AFailureIsRecordedWithItsFirstFiveHundredCharacters) {
  struct Case {
    size_t chars;
    size_t stored;
  };
  for (auto [chars, stored] : {Case{600, 500}, Case{499, 499}, Case{0, 0}}) {
    std::string id = "t" + std::to_string(chars);
    insert(id, "polling");
    std::string detail;
    for (size_t i = 0; i < chars; ++i) detail += "镜";
    auto q = std::make_shared<TaskQueue>(runtime, state, events, clock, 1);
    q->set_job([&](const std::string&) -> Status { return app_err(code::PROVIDER, detail); });
    // The recorder is shared by the three cases, so each one looks for exactly one event more than
    // before.
    size_t before = events->all().size();
    q->enqueue(id);
    ASSERT_TRUE(settle(q));
    EXPECT_EQ(column(id, "status"), "failed");
    EXPECT_EQ(column(id, "error_code"), "E_PROVIDER");
    EXPECT_EQ(column(id, "error_msg").size(), stored * 3) << chars;
    auto all = events->all();
    ASSERT_EQ(all.size(), before + 1);
    EXPECT_EQ(all.back().name, "task_updated");
    EXPECT_EQ(all.back().payload["status"], "failed");
    EXPECT_EQ(all.back().payload["error_msg"], column(id, "error_msg"));
    // The clock stands still unless a test moves it, so the event's time can be compared exactly.
    EXPECT_EQ(all.back().payload["updated_at"], clock->now_ms());
  }
}

// The job's error arrives after the row is already canceled. The row must stay as it is, and no
// event may announce a failure.
TEST_F(TaskQueueTest, AFailureNeverUndoesACancel) {
  insert("t", "canceled");
  auto q = std::make_shared<TaskQueue>(runtime, state, events, clock, 1);
  q->set_job([](const std::string&) -> Status { return app_err(code::NETWORK, "down"); });
  q->enqueue("t");
  ASSERT_TRUE(settle(q));
  EXPECT_EQ(column("t", "status"), "canceled");
  EXPECT_TRUE(events->all().empty());
}

TEST_F(TaskQueueTest, AJobThatThrowsFailsItsTaskAndFreesItsSlot) {
  insert("boom", "queued");
  auto q = std::make_shared<TaskQueue>(runtime, state, events, clock, 1);
  // Needs no lock: with one slot the jobs run in turn, and the list is read after the queue is
  // idle.
  std::vector<std::string> ran;
  q->set_job([&](const std::string& id) -> Status {
    ran.push_back(id);
    if (id == "boom") throw std::runtime_error("bad");
    return {};
  });
  q->enqueue("boom");
  q->enqueue("next");
  ASSERT_TRUE(settle(q));
  EXPECT_EQ(ran, (std::vector<std::string>{"boom", "next"}));
  EXPECT_EQ(column("boom", "status"), "failed");
  EXPECT_EQ(column("boom", "error_msg"), "internal error: bad");
}

TEST_F(TaskQueueTest, AJobWaitingBetweenItsStretchesHoldsItsSlotButNoThread) {
  // Must come before the first enqueue. Otherwise the clock would run each continuation at once
  // and no job would ever be parked.
  clock->hold_timers(true);
  // As many slots as jobs, so none has to wait for a slot and all can reach their timer together.
  auto q = std::make_shared<TaskQueue>(runtime, state, events, clock, 1000);
  std::atomic<int> resumed{0};
  q->set_job([&](const std::string&) {
    return JobStep::after(5s, [&]() -> JobStep {
      ++resumed;
      return {};
    });
  });
  for (int i = 0; i < 1000; ++i) q->enqueue("t" + std::to_string(i));
  // A thousand jobs parked at once, on a runtime that has far fewer threads.
  auto deadline = std::chrono::steady_clock::now() + 30s;
  while (clock->held_count() < 1000 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(clock->held_count(), 1000u);
  EXPECT_LT(runtime->thread_count(), 1000u);
  // A parked job still counts as active, though it occupies no thread.
  EXPECT_EQ(q->active_count(), 1000u);
  clock->fire_held();
  ASSERT_TRUE(settle(q));
  EXPECT_EQ(resumed, 1000);
}

TEST_F(TaskQueueTest, StopLetsWaitingJobsGoAtOnceAndWaitsOutASubmission) {
  clock->hold_timers(true);
  auto q = std::make_shared<TaskQueue>(runtime, state, events, clock, 2);
  std::promise<void> submitting, release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> went_on{false};
  q->set_job([&](const std::string& id) -> JobStep {
    if (id == "waiting") return JobStep::after(5s, [&]() -> JobStep {
      went_on = true;
      return {};
    });
    // From here until `end_submission` the queue must not finish stopping.
    EXPECT_TRUE(q->begin_submission());
    submitting.set_value();
    released.wait();
    q->end_submission();
    return {};
  });
  q->enqueue("waiting");
  q->enqueue("submitting");
  // Makes sure the submission has begun before the stop is asked for; a stop that came first would
  // refuse it.
  submitting.get_future().wait();
  // Runs on its own thread because `stop` blocks until the submission ends, and this thread has to
  // release it.
  auto stopped = std::async(std::launch::async, [&] { q->stop(60s); });
  // Still blocked after 200 ms, far below the 60 seconds allowed, so it is the open submission
  // that holds the stop back.
  EXPECT_EQ(stopped.wait_for(200ms), std::future_status::timeout);
  release.set_value();
  stopped.get();
  EXPECT_FALSE(q->begin_submission());
  // A timer that fires after the stop must not continue its job, which `went_on` checks below.
  clock->fire_held();
  EXPECT_TRUE(settle(q));
  EXPECT_FALSE(went_on);
  q->enqueue("later");  // stays queued for the next start
  EXPECT_EQ(q->active_count(), 1u);
}

// The runtime is refused every thread, so the job never starts. The row is read right after
// `enqueue` with no wait: the failure has to be recorded before that call returns, and the id must
// not stay behind as active.
TEST_F(TaskQueueTest, ARunnerThatCannotGetAThreadFailsItsTaskForARetry) {
  insert("t", "queued");
  RuntimeLimits limits;
  limits.start_thread = [](std::function<void()>) { return false; };
  auto q = std::make_shared<TaskQueue>(std::make_shared<Runtime>(limits), state, events, clock, 1);
  q->set_job([this](const std::string& id) { return held.run(id); });
  q->enqueue("t");
  EXPECT_EQ(column("t", "status") + "/" + column("t", "error_code"), "failed/E_SERVER");
  EXPECT_EQ(q->active_count(), 0u);
  EXPECT_TRUE(settle(q));
}

}  // namespace
}  // namespace vistora
