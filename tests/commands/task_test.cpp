/*
 * Checks the commands that list, count, cancel and retry rows of gen_task. Tests insert rows
 * directly with a chosen status and times, run a command, and read the result back from its answer
 * or the table. The queue gets a job that merely records ids, so a retry can be followed into the
 * queue without generating anything. A manual clock replaces the app's, which makes updated_at and
 * the change of day exact. Queued, submitted and polling tasks can be canceled, failed and
 * canceled ones can be retried, and succeeded ones allow neither.
 */
#include <gtest/gtest.h>

#include <mutex>

#include "queue/manual_clock.hpp"
#include "queue/task_queue.hpp"
#include "support/app_fixture.hpp"

namespace vistora {
namespace {

class TaskCommands : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    app->clock = clock;
    // The commands are tested on their own: the queue only records what it is given.
    app->queue->set_job([this](const std::string& id) {
      // The queue may run the job on another thread while the test reads started, so both sides
      // take mu.
      std::lock_guard lock(mu);
      started.push_back(id);
      return Status();
    });
  }
  // The extra texts are pasted into the statement as they are: each must begin with a comma, name
  // as many columns as values, and bring its own quotes. An apostrophe inside a value would end
  // the SQL text early.
  void insert(const std::string& id, const std::string& status, int64_t created, int64_t updated = 0,
              const std::string& extra_cols = "", const std::string& extra_vals = "") {
    sql_exec("INSERT INTO gen_task(id, kind, target_type, target_id, request, status, created_at, updated_at" +
             extra_cols + ") VALUES ('" + id + "','video','shot','s','{\"prompt\":\"p\"}','" + status + "'," +
             std::to_string(created) + "," + std::to_string(updated) + extra_vals + ")");
  }
  // Waits for the queue to go idle before copying, as an id handed over a moment ago may not be
  // recorded yet. EXPECT is used because ASSERT cannot appear in a function that returns a value.
  std::vector<std::string> started_ids() {
    EXPECT_TRUE(app->queue->wait_idle(std::chrono::seconds(30)));
    std::lock_guard lock(mu);
    return started;
  }

  // Shared with the app, so setting it here moves the time the commands see.
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::mutex mu;
  std::vector<std::string> started;
};

TEST_F(TaskCommands, ListPagesNewestFirst) {
  // created_at equals the number in the id, so newest first runs from t149 down. The default page
  // of 100 ends at t50, and offset 100 continues with t49.
  for (int i = 0; i < 150; ++i) insert("t" + std::to_string(i), "queued", i);
  Json first = ok("task_list");
  ASSERT_EQ(first.size(), 100u);
  EXPECT_EQ(first[0]["id"], "t149");
  EXPECT_EQ(first[99]["id"], "t50");
  Json next = ok("task_list", {{"offset", 100}});
  ASSERT_EQ(next.size(), 50u);
  EXPECT_EQ(next[0]["id"], "t49");
  struct Case {
    Json args;
    size_t size;
  };
  // A limit of 0 gives nothing, a negative one removes the limit (150 - 140 = 10 rows), an offset
  // near the end gives what is left (150 - 148 = 2), and null counts as not given, so 100.
  for (const auto& [args, size] : {Case{{{"limit", 0}}, 0}, Case{{{"limit", -1}, {"offset", 140}}, 10},
                                   Case{{{"limit", 5}, {"offset", 148}}, 2}, Case{{{"limit", nullptr}}, 100}})
    EXPECT_EQ(ok("task_list", args).size(), size) << args;
  EXPECT_EQ(ok("task_list", {{"limit", 0}}), Json::array());
  EXPECT_EQ(call("task_list", {{"limit", 1.5}}).kind, Reply::Kind::Rejected);
}

TEST_F(TaskCommands, ListItemIsTheTaskWithoutItsRequest) {
  insert("t", "failed", 5, 6, ", provider_task_id, error_code, error_msg, cost_credits, billing_mode",
         ",'job','E_QUOTA','no',12,'byok'");
  // insert names no provider, so the value expected here is a default. The dumps are compared as
  // text, which makes the order of the keys count too.
  Json expected = {{"id", "t"},           {"kind", "video"},        {"target_type", "shot"},
                   {"target_id", "s"},    {"provider", "jimeng"},   {"provider_task_id", "job"},
                   {"status", "failed"},  {"error_code", "E_QUOTA"}, {"error_msg", "no"},
                   {"cost_credits", 12},  {"billing_mode", "byok"}, {"created_at", 5},
                   {"updated_at", 6}};
  EXPECT_EQ(ok("task_list")[0].dump(), expected.dump());
}

TEST_F(TaskCommands, CountAndStatsAgree) {
  int64_t now = clock->now_ms();
  int i = 0;
  // Three active, two succeeded, one failed and one canceled make 7. The canceled task has no
  // figure of its own and shows up in the total alone.
  for (auto status : {"queued", "submitted", "polling", "succeeded", "succeeded", "failed", "canceled"})
    insert("t" + std::to_string(i++), status, 0, now);
  EXPECT_EQ(ok("task_count"), 7);
  EXPECT_EQ(ok("task_stats").dump(), R"({"active":3,"today_succeeded":2,"failed":1,"total":7})");
}

TEST_F(TaskCommands, TodayBeginsAtMidnightInUtcPlusEight) {
  // Subtracting the remainder of a day in milliseconds gives midnight UTC, and 15 hours are added.
  // That is 23:00 in UTC+8, one hour before the day changes there.
  constexpr int64_t k15h = 1'765'000'800'000 - 1'765'000'800'000 % 86'400'000 + 15 * 3'600'000;  // 15:00 UTC
  insert("t", "succeeded", 0, k15h);
  struct Case {
    int64_t now;
    int64_t today;
  };
  // At 15:59:59.999 UTC the task still counts as today's; one millisecond later it is yesterday's.
  // Setting the clock back to 15:00 counts it again, so the figure follows the clock at each call.
  for (auto [now, today] : {Case{k15h + 3'599'999, 1}, Case{k15h + 3'600'000, 0}, Case{k15h, 1}}) {
    clock->set(now);
    EXPECT_EQ(ok("task_stats")["today_succeeded"], today) << now;
  }
}

TEST_F(TaskCommands, OnlyActiveTasksCancel) {
  struct Case {
    const char* status;
    bool cancels;
  };
  int i = 0;
  for (auto [status, cancels] : {Case{"queued", true}, Case{"submitted", true}, Case{"polling", true},
                                 Case{"succeeded", false}, Case{"failed", false}, Case{"canceled", false}}) {
    std::string id = "t" + std::to_string(i++);
    // The job id and error code are filled in so the check at the end of the loop can show that
    // canceling, allowed or refused, leaves both alone.
    insert(id, status, 0, 1, ", provider_task_id, error_code", ",'job','E_X'");
    Reply r = call("task_cancel", {{"id", id}});
    std::string now_status = sql_text("SELECT status FROM gen_task WHERE id='" + id + "'");
    if (cancels) {
      EXPECT_TRUE(r.value.is_null()) << status;
      EXPECT_EQ(now_status, "canceled");
      // The row was inserted with updated_at 1, so this value can only come from the cancel.
      EXPECT_EQ(sql_int("SELECT updated_at FROM gen_task WHERE id='" + id + "'"), clock->now_ms());
    } else {
      EXPECT_EQ(r.value, Json({{"code", "E_TASK_STATE"}, {"detail", "task not cancelable"}})) << status;
      EXPECT_EQ(now_status, status);
    }
    EXPECT_EQ(sql_text("SELECT provider_task_id || error_code FROM gen_task WHERE id='" + id + "'"), "jobE_X");
  }
  // An unknown id gets the same answer as a task in the wrong state.
  EXPECT_EQ(fails("task_cancel", {{"id", "nope"}})["detail"], "task not cancelable");
  EXPECT_TRUE(events->all().empty());
}

TEST_F(TaskCommands, OnlyEndedUnsuccessfulTasksRetry) {
  struct Case {
    const char* status;
    bool retries;
  };
  int i = 0;
  std::vector<std::string> retried;
  for (auto [status, retries] : {Case{"queued", false}, Case{"submitted", false}, Case{"polling", false},
                                 Case{"succeeded", false}, Case{"failed", true}, Case{"canceled", true}}) {
    std::string id = "t" + std::to_string(i++);
    insert(id, status, 7, 1, ", error_code, error_msg", ",'E_X','why'");
    Reply r = call("task_retry", {{"id", id}});
    if (retries) {
      retried.push_back(id);
      EXPECT_TRUE(r.value.is_null()) << status;
      // In SQL, joining NULL with || gives NULL, so COALESCE turns each cleared error column into
      // "-". The result reads as status, two dashes, the unchanged created_at 7 and the unchanged
      // request.
      EXPECT_EQ(sql_text("SELECT status || COALESCE(error_code,'-') || COALESCE(error_msg,'-') || created_at || "
                         "request FROM gen_task WHERE id='" + id + "'"),
                "queued--7{\"prompt\":\"p\"}");
    } else {
      EXPECT_EQ(r.value, Json({{"code", "E_TASK_STATE"}, {"detail", "task not retryable"}})) << status;
      EXPECT_EQ(sql_text("SELECT status FROM gen_task WHERE id='" + id + "'"), status);
    }
  }
  EXPECT_EQ(fails("task_retry", {{"id", "nope"}})["detail"], "task not retryable");
  // Only t4 and t5 were retried; they reach the queue once each, in that order, and refused
  // retries hand over nothing.
  EXPECT_EQ(started_ids(), retried);
  EXPECT_TRUE(events->all().empty());  // the runner announces the first change, not the command
}

TEST_F(TaskCommands, RetryKeepsTheCloudJobSoItsResultIsFetchedNotPaidAgain) {
  insert("t", "failed", 0, 0, ", provider_task_id", ",'job-1'");
  ok("task_retry", {{"id", "t"}});
  EXPECT_EQ(sql_text("SELECT provider_task_id FROM gen_task"), "job-1");
}

TEST_F(TaskCommands, CancelThenRetryQueuesAgain) {
  insert("t", "polling", 0);
  ok("task_cancel", {{"id", "t"}});
  ok("task_retry", {{"id", "t"}});
  EXPECT_EQ(sql_text("SELECT status FROM gen_task"), "queued");
  // The recording job leaves the row queued, so a second retry is refused rather than queuing the
  // task twice.
  EXPECT_EQ(fails("task_retry", {{"id", "t"}})["code"], "E_TASK_STATE");
}

}  // namespace
}  // namespace vistora
