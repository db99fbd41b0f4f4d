/*
 * Drives generation tasks through the whole application against an in-process fakecloud, from a
 * queued row to a stored take or a recorded failure. A test scripts the cloud's answers, inserts a
 * gen_task row, enqueues it and waits for the queue to fall idle; then it compares the database,
 * the requests the cloud received, the events pushed and the waits asked of the manual clock.
 * Scripted answers are used up in order, after which the service behaves in its own way, so they
 * must be in place before the task runs. Much of it guards one rule: a cloud job already paid for
 * is fetched again, not bought twice.
 */
#include "queue/generation_job.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <future>
#include <thread>

#include "app/dispatcher.hpp"
#include "app/setup.hpp"
#include "commands/registry.hpp"
#include "core/hashing.hpp"
#include "fakecloud/fake_cloud.hpp"
#include "fakecloud/fake_service.hpp"
#include "platform/memory_token_store.hpp"
#include "queue/manual_clock.hpp"
#include "records/task.hpp"
#include "services/settings.hpp"
#include "support/recording_events.hpp"
#include "support/temp_dir.hpp"
#include "support/test_images.hpp"

namespace vistora {
namespace {

using namespace std::chrono_literals;
using fakecloud::FakeCloud;
namespace fc = fakecloud;

// Holds one signed-in account, one running application and a shot in an episode of a project.
// `request` is the template that insert_task stores, so a test changes it before inserting.
class GenerationJob : public ::testing::Test {
 protected:
  void SetUp() override {
    auto pair = cloud.service().sign_in("director@example.com");
    ASSERT_TRUE(tokens->save({pair.access, pair.refresh}).ok());
    start();
    // Needs the running application's pool, so it follows start(). The setting lives in the data
    // folder and therefore still holds after a restart on that folder.
    ASSERT_TRUE(setting_set(*app->state.pool, "server_base_url", cloud.base_url()).ok());
    std::string project = call("project_create", {{"input", {{"title", "P"}}}})["id"];
    std::string episode = call("episode_create", {{"projectId", project}})["id"];
    shot = call("shot_create", {{"episodeId", episode}})["id"];
    request.prompt = "雨夜，街角";
    request.duration_s = 5;
    request.ratio = "9:16";
    request.n = 1;
    request.quality = "standard";
    request.project_id = project;
    request.episode_id = episode;
    request.shot_id = shot;
  }

  // Starts the application on the test's data folder, as the program starts.
  void start() {
    // A restart has to let go of the folder before opening it again; on the first call there is
    // nothing to stop.
    stop();
    SetupOptions opts;
    opts.data_dir = dir.path() / "data";
    opts.events = events;
    opts.clock = clock;
    opts.tokens = tokens;
    auto started = setup(std::move(opts));
    ASSERT_TRUE(started.ok()) << started.error();
    app = *started;
    dispatcher = std::make_unique<Dispatcher>(app, all_commands());
  }
  // Ends the running app, letting go of the data folder.
  void stop() {
    if (!app) return;
    // The queue must be idle first, or a job could still be using what is torn down next. The
    // dispatcher was built on the app, so it goes before it.
    EXPECT_TRUE(app->queue->wait_idle(60s));
    dispatcher.reset();
    app.reset();
  }
  // An error reply is recorded as a test failure but still returned, so the test runs on with the
  // error's value.
  Json call(std::string_view name, const Json& args) {
    Reply r = dispatcher->call(name, args);
    EXPECT_EQ(r.kind, Reply::Kind::Value) << name << " -> " << r.value.dump();
    return r.value;
  }
  // Writes the row directly and does not enqueue it, which leaves a test room to cancel or alter
  // the task first. The counter gives the ids task-1, task-2 and so on, and also serves as both
  // timestamps, so later tasks are newer.
  std::string insert_task(const std::string& kind = "video") {
    std::string id = "task-" + std::to_string(++tasks_made);
    auto conn = app->state.pool->acquire();
    EXPECT_TRUE(conn.ok());
    EXPECT_TRUE((*conn)
                    ->run("INSERT INTO gen_task(id, kind, target_type, target_id, request, status, billing_mode, "
                          "created_at, updated_at) VALUES (?,?,'shot',?,?,'queued','byok',?,?)",
                          id, kind, shot, json_dump(request.to_json()), tasks_made, tasks_made)
                    .ok());
    return id;
  }
  // Enqueues the task and waits, bounded, until the queue has nothing left to do.
  void run(const std::string& id) {
    // The ASSERT below leaves this helper alone, not the test that called it.
    app->queue->enqueue(id);
    ASSERT_TRUE(settle());
  }
  // Enough after task_retry, which puts the task back into the queue itself.
  bool settle() { return app->queue->wait_idle(60s); }
  // Reads through the app, or straight from the file while no app runs.
  std::string text(const std::string& sql) {
    // This branch serves the moment after stop(), when another process has written the database.
    if (!app) {
      auto conn = Conn::open((dir.path() / "data" / "vistora.db").string());
      auto st = conn->prepare(sql);
      EXPECT_TRUE(st.ok()) << sql;
      return st->step().value() ? st->text(0) : "";
    }
    auto conn = app->state.pool->acquire();
    auto st = (*conn)->prepare(sql);
    EXPECT_TRUE(st.ok()) << sql;
    // Stepping executes the statement, so tests also pass UPDATE and DELETE here. No row gives
    // empty text, which is why queries on nullable columns use COALESCE to show "-" instead.
    return st->step().value() ? st->text(0) : "";
  }
  // Covers the whole test so far; a test that looks at one run has to remember the earlier count.
  std::vector<std::string> statuses_pushed() {
    std::vector<std::string> out;
    for (const auto& e : events->all())
      if (e.name == "task_updated") out.push_back(e.payload["status"]);
    return out;
  }
  // In milliseconds, one entry for each wait the code asked for; no real time passes for them.
  std::vector<int64_t> waits() {
    std::vector<int64_t> out;
    for (auto w : clock->waits()) out.push_back(w.count());
    return out;
  }
  // The cloud job id stored for the (first) task.
  std::string job_id() { return text("SELECT COALESCE(provider_task_id, '-') FROM gen_task ORDER BY id LIMIT 1"); }
  std::string job_path() { return "/v1/ai/jobs/" + job_id(); }
  // Requests about generation jobs (usage events go to the cloud too).
  size_t job_requests() {
    size_t n = 0;
    for (const auto& r : cloud.requests()) n += r.path.starts_with("/v1/ai/jobs");
    return n;
  }
  void script_status(const std::string& path, const Json& status) {
    cloud.script("GET", path, fc::Reply::json(200, status));
  }

  // Members are destroyed from the last to the first, so the dispatcher and the app go before the
  // clock, the cloud and the folder they work with.
  TempDir dir;
  FakeCloud cloud;
  // The token store, clock and event recorder are handed to every app that start() makes, so
  // sign-in and recordings carry over a restart.
  std::shared_ptr<MemoryTokenStore> tokens = std::make_shared<MemoryTokenStore>();
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::shared_ptr<RecordingEvents> events = std::make_shared<RecordingEvents>();
  std::shared_ptr<App> app;
  std::unique_ptr<Dispatcher> dispatcher;
  std::string shot;
  TaskRequest request;
  int tasks_made = 0;
};

TEST_F(GenerationJob, AVideoTaskIsSubmittedPolledAndStoredAsTheShotsSelectedTake) {
  std::string id = insert_task();
  run(id);
  EXPECT_EQ(statuses_pushed(), (std::vector<std::string>{"submitted", "polling", "succeeded"}));
  EXPECT_EQ(text("SELECT status FROM gen_task"), "succeeded");
  EXPECT_TRUE(job_id().starts_with("job-"));

  auto posts = cloud.requests();
  auto post = std::find_if(posts.begin(), posts.end(), [](auto& r) { return r.path == "/v1/ai/jobs"; });
  ASSERT_NE(post, posts.end());
  EXPECT_EQ(post->path, "/v1/ai/jobs");
  // Compared as exact text, so key order counts: alphabetical. The local task id travels as
  // client_task_id, and first_frame, model and ref_images, which the fixture leaves alone, are
  // sent empty rather than left out.
  EXPECT_EQ(post->body, R"({"client_task_id":")" + id +
                            R"(","duration_s":5,"first_frame":"","kind":"video","model":"","n":1,)"
                            R"("prompt":"雨夜，街角","quality":"standard","ratio":"9:16","ref_images":[],)"
                            R"("resolution":"720p"})");
  EXPECT_EQ(cloud.count("GET", job_path()), 3u);  // running, running, succeeded
  // One wait comes before each poll, the first included, and each is half as long again as the
  // last: 5000 × 1.5 = 7500, × 1.5 = 11250.
  EXPECT_EQ(waits(), (std::vector<int64_t>{5000, 7500, 11250}));

  std::string take = text("SELECT id FROM take");
  EXPECT_EQ(text("SELECT selected_take_id FROM shot"), take);
  // The take has the requested duration, and the final 1 says that a video take has no thumbnail
  // path.
  EXPECT_EQ(text("SELECT task_id || '/' || duration_s || '/' || (thumb_path IS NULL) FROM take"), id + "/5.0/1");
  std::string rel = text("SELECT file_path FROM take");
  EXPECT_TRUE(rel.starts_with(request.project_id + "/episodes/" + *request.episode_id + "/shots/" + shot + "/takes/"))
      << rel;
  EXPECT_TRUE(rel.ends_with(".mp4"));
  // Hashing the file again proves that the stored sum belongs to the bytes on disk.
  auto on_disk = sha256_file_hex(app->state.media_dir / rel);
  ASSERT_TRUE(on_disk.ok());
  EXPECT_EQ(*on_disk, text("SELECT sha256 FROM take"));
  auto detail = call("shot_list", {{"episodeId", *request.episode_id}})[0];
  EXPECT_EQ(detail["take_count"], 1);
  EXPECT_EQ(detail["last_task_status"], "succeeded");
}

TEST_F(GenerationJob, ASubmissionReplyThatIsAlreadyFinalNeedsNoPoll) {
  cloud.script("GET", "/files/clip.mp4", fc::Reply::pattern(200'000));
  // The answer to the submission already carries the status and the result, so the job goes
  // straight to the download.
  cloud.script("POST", "/v1/ai/jobs",
               fc::Reply::json(200, {{"id", "J"},
                                     {"status", "succeeded"},
                                     {"result", {{"video_url", cloud.base_url() + "/files/clip.mp4"}}}}));
  run(insert_task());
  EXPECT_TRUE(clock->waits().empty());
  EXPECT_EQ(cloud.count("GET", "/v1/ai/jobs/J"), 0u);
  // Rebuilds the served bytes, so that equal hashes show all 200,000 arrived in order.
  std::string expected;
  for (uint64_t i = 0; i < 200'000; ++i) expected += fc::pattern_byte(i);
  EXPECT_EQ(text("SELECT sha256 FROM take"), sha256_hex(expected));
  EXPECT_EQ(text("SELECT status FROM gen_task"), "succeeded");
}

TEST_F(GenerationJob, ADroppedConnectionWhilePollingIsAskedAgainWithoutResettingTheWait) {
  cloud.script("POST", "/v1/ai/jobs", fc::Reply::json(200, {{"id", "J"}, {"status", "queued"}}));
  script_status("/v1/ai/jobs/J", {{"status", "running"}});
  // Of four status requests this second one loses its connection. The next wait is still 7500 ×
  // 1.5 = 11250 and not 5000 again, and the one after it is 16875.
  cloud.script("GET", "/v1/ai/jobs/J", fc::Reply::json(200, {{"status", "running"}}).dropped());
  script_status("/v1/ai/jobs/J", {{"status", "running"}});
  script_status("/v1/ai/jobs/J",
                {{"status", "succeeded"}, {"result", {{"video_url", cloud.base_url() + "/files/clip.mp4"}}}});
  cloud.script("GET", "/files/clip.mp4", fc::Reply::pattern(1000));
  run(insert_task());
  EXPECT_EQ(text("SELECT status FROM gen_task"), "succeeded");
  EXPECT_EQ(cloud.count("GET", "/v1/ai/jobs/J"), 4u);
  EXPECT_EQ(waits(), (std::vector<int64_t>{5000, 7500, 11250, 16875}));
  EXPECT_EQ(text("SELECT COUNT(*) FROM take"), "1");
}

TEST_F(GenerationJob, ACancelDuringAWaitEndsTheJobWithoutAnotherRequestWriteOrEvent) {
  std::string id = insert_task();
  // Fires when the job asks for its first wait, after the submission and before any status
  // request. It removes itself, so the cancel happens once.
  clock->on_sleep([&] {
    call("task_cancel", {{"id", id}});
    clock->on_sleep(nullptr);
  });
  run(id);
  EXPECT_EQ(cloud.count("GET", job_path()), 0u);
  // The cancel pushes no event of its own, and the job must not add one after it.
  EXPECT_EQ(statuses_pushed(), (std::vector<std::string>{"submitted", "polling"}));
  EXPECT_EQ(text("SELECT status FROM gen_task"), "canceled");
  EXPECT_TRUE(job_id().starts_with("job-"));  // kept: a retry fetches the job the user paid for
  EXPECT_EQ(text("SELECT COUNT(*) FROM take"), "0");
  EXPECT_EQ(std::stoll(text("SELECT updated_at FROM gen_task")), clock->now_ms());  // the cancel's own time
}

TEST_F(GenerationJob, ACanceledTaskIsNeverSubmitted) {
  std::string id = insert_task();
  call("task_cancel", {{"id", id}});
  // Enqueued despite the cancel: the job has to look at the stored status before it sends
  // anything.
  run(id);
  EXPECT_EQ(job_requests(), 0u);
  EXPECT_TRUE(events->all().empty());
  EXPECT_EQ(text("SELECT status FROM gen_task"), "canceled");
}

TEST_F(GenerationJob, ASubmissionWithoutAJobIdFailsTheTask) {
  // The id is a number, empty, absent, or the body is no object at all; each counts as no job id.
  for (Json reply : {Json{{"id", 5}}, Json{{"id", ""}}, Json{{"status", "queued"}}, Json::array()}) {
    cloud.script("POST", "/v1/ai/jobs", fc::Reply::json(200, reply));
    std::string id = insert_task();
    // Events pile up over the loop, so each round looks at the two after this mark. No "polling"
    // may appear between them.
    size_t before = events->all().size();
    run(id);
    EXPECT_EQ(text("SELECT status || '/' || error_code || '/' || error_msg || '/' || "
                   "COALESCE(provider_task_id, '-') FROM gen_task WHERE id='" + id + "'"),
              "failed/E_SERVER/no job id in response/-")
        << reply;
    auto all = events->all();
    ASSERT_EQ(all.size(), before + 2);
    EXPECT_EQ(all[before].payload["status"], "submitted");
    EXPECT_EQ(all[before + 1].payload["status"], "failed");
  }
}

TEST_F(GenerationJob, ACloudJobFailureKeepsKnownCodesAndForgetsTheSpentJob) {
  // Each character takes 3 bytes, 1800 in all. The expected message is the first 1500 bytes, which
  // are 500 whole characters, so the cut must not split one.
  std::string cjk600;
  for (int i = 0; i < 600; ++i) cjk600 += "雨";
  struct Case {
    Json reply;
    std::string code, msg;
  };
  // A known code such as E_QUOTA passes through, while an unknown or absent one becomes
  // E_PROVIDER. A job canceled on the cloud's side counts as a failure with an empty message.
  const Case cases[] = {
      {{{"status", "failed"}, {"error_code", "E_QUOTA"}, {"error_msg", "quota used up"}}, "E_QUOTA", "quota used up"},
      {{{"status", "failed"}, {"error_code", "E_FOO"}, {"error_msg", "odd"}}, "E_PROVIDER", "odd"},
      {{{"status", "canceled"}}, "E_PROVIDER", ""},
      {{{"status", "failed"}, {"error_msg", cjk600}}, "E_PROVIDER", cjk600.substr(0, 1500)},
  };
  int n = 0;
  for (const auto& c : cases) {
    Json reply = c.reply;
    reply["id"] = "J" + std::to_string(++n);
    cloud.script("POST", "/v1/ai/jobs", fc::Reply::json(200, reply));
    std::string id = insert_task();
    run(id);
    // The "-" shows the job id was cleared: a failed job has nothing left to fetch, so a retry
    // must submit anew.
    EXPECT_EQ(text("SELECT status || '/' || error_code || '/' || COALESCE(provider_task_id, '-') FROM gen_task "
                   "WHERE id='" + id + "'"),
              "failed/" + c.code + "/-");
    EXPECT_EQ(text("SELECT error_msg FROM gen_task WHERE id='" + id + "'"), c.msg);
  }
  EXPECT_EQ(text("SELECT COUNT(*) FROM take"), "0");
}

TEST_F(GenerationJob, ACloudRefusalOfTheSubmissionPassesItsCodeOn) {
  cloud.script("POST", "/v1/ai/jobs",
               fc::Reply::json(402, {{"code", "E_INSUFFICIENT_CREDITS"}, {"message", "not enough credits"}}));
  run(insert_task());
  EXPECT_EQ(text("SELECT error_code || '/' || error_msg FROM gen_task"), "E_INSUFFICIENT_CREDITS/not enough credits");
}

TEST_F(GenerationJob, RetryAfterAFailedDownloadFetchesTheSameJobAgainInsteadOfPayingTwice) {
  // Used up by the first download, so the retry receives the service's real file from the same
  // path.
  cloud.script("GET", "/files/sample.mp4", fc::Reply::text(500, "disk full"));
  std::string id = insert_task();
  run(id);
  EXPECT_EQ(text("SELECT status || '/' || error_code || '/' || error_msg FROM gen_task"),
            "failed/E_NETWORK/download failed");
  std::string job = job_id();
  EXPECT_TRUE(job.starts_with("job-"));
  EXPECT_EQ(text("SELECT COUNT(*) FROM take"), "0");

  call("task_retry", {{"id", id}});
  ASSERT_TRUE(settle());
  // Still one submission after the retry: the stored job id led it back to the finished job.
  EXPECT_EQ(cloud.count("POST", "/v1/ai/jobs"), 1u);
  EXPECT_EQ(text("SELECT status FROM gen_task"), "succeeded");
  EXPECT_EQ(job_id(), job);
  EXPECT_EQ(text("SELECT COUNT(*) FROM take"), "1");
  EXPECT_EQ(text("SELECT selected_take_id FROM shot"), text("SELECT id FROM take"));
}

TEST_F(GenerationJob, AJobThatCanGiveNothingMoreIsForgottenSoARetryStartsANewOne) {
  struct Case {
    std::string job;
    fc::Reply poll;
    std::string failure;
  };
  // Either the job succeeded without a result or the cloud no longer knows it. Asking again could
  // not help, so the id is dropped.
  const Case cases[] = {
      {"no-video", fc::Reply::json(200, {{"status", "succeeded"}}), "E_SERVER/no video url"},
      {"unknown", fc::Reply::json(404, {{"code", "E_NOT_FOUND"}, {"message", "no such job"}}),
       "E_NOT_FOUND/no such job"},
  };
  for (const auto& c : cases) {
    std::string id = insert_task();
    // Clears what the round before left, because the queries below name no task and expect a
    // single row.
    text("DELETE FROM take");
    text("DELETE FROM gen_task WHERE id <> '" + id + "'");
    // Without a status in the answer the job counts as unfinished and is polled, which leads to
    // the scripted poll.
    cloud.script("POST", "/v1/ai/jobs", fc::Reply::json(200, {{"id", c.job}}));
    cloud.script("GET", "/v1/ai/jobs/" + c.job, c.poll);
    run(id);
    EXPECT_EQ(text("SELECT error_code || '/' || error_msg || '/' || COALESCE(provider_task_id, '-') FROM gen_task"),
              c.failure + "/-")
        << c.job;
    // Submissions add up over the rounds, hence the comparison with one more than before. The
    // retry's submission is unscripted, so the service makes a job that succeeds.
    size_t posts = cloud.count("POST", "/v1/ai/jobs");
    call("task_retry", {{"id", id}});
    ASSERT_TRUE(settle());
    EXPECT_EQ(cloud.count("POST", "/v1/ai/jobs"), posts + 1) << c.job;
    EXPECT_EQ(text("SELECT status FROM gen_task"), "succeeded") << c.job;
  }
}

TEST_F(GenerationJob, APollRefusedForAnotherReasonKeepsTheJobForARetry) {
  cloud.script("POST", "/v1/ai/jobs", fc::Reply::json(200, {{"id", "R"}}));
  // An error answer ends the task at once, whereas a lost connection is asked again. Unlike a 404,
  // a 500 does not say that the job is gone, so its id stays.
  cloud.script("GET", "/v1/ai/jobs/R", fc::Reply::json(500, {{"message", "busy"}}));
  run(insert_task());
  EXPECT_EQ(text("SELECT error_code || '/' || error_msg || '/' || provider_task_id FROM gen_task"),
            "E_SERVER/busy/R");
}

TEST_F(GenerationJob, AResumedTaskRidesOutANetworkFailureOfItsFirstStatusRequest) {
  std::string id = insert_task();
  // Puts the row into the state an interrupted run leaves: already submitted, with a job id.
  text("UPDATE gen_task SET status='polling', provider_task_id='J' WHERE id='" + id + "'");
  cloud.script("GET", "/v1/ai/jobs/J", fc::Reply::json(200, {{"status", "running"}}).dropped());
  cloud.script("GET", "/files/clip.mp4", fc::Reply::pattern(10));
  script_status("/v1/ai/jobs/J",
                {{"status", "succeeded"}, {"result", {{"video_url", cloud.base_url() + "/files/clip.mp4"}}}});
  run(id);
  EXPECT_EQ(cloud.count("POST", "/v1/ai/jobs"), 0u);
  // Neither "submitted" nor "polling" is announced again for a resumed task.
  EXPECT_EQ(statuses_pushed(), (std::vector<std::string>{"succeeded"}));
  // The first status request goes out without a wait; the single wait follows its lost connection.
  EXPECT_EQ(waits(), (std::vector<int64_t>{5000}));
  EXPECT_EQ(text("SELECT COUNT(*) FROM take"), "1");
}

TEST_F(GenerationJob, ATakeForADeletedShotFailsForgetsTheJobAndLeavesNoFileBehind) {
  std::string id = insert_task();
  // The shot disappears between the submission and the first poll, so the video is fetched but its
  // take can no longer be stored.
  clock->on_sleep([&] {
    call("shot_delete", {{"id", shot}});
    clock->on_sleep(nullptr);
  });
  run(id);
  EXPECT_EQ(text("SELECT status || '/' || error_code FROM gen_task"), "failed/E_DB");
  EXPECT_EQ(job_id(), "-");  // the take can never be written: a retry starts afresh
  // The folder may not exist, and iterating over a missing one would throw. Only regular files
  // count, so empty folders may remain.
  auto folder = app->state.media_dir / request.project_id;
  size_t files = 0;
  if (std::filesystem::exists(folder))
    for (auto& e : std::filesystem::recursive_directory_iterator(folder)) files += e.is_regular_file();
  EXPECT_EQ(files, 0u);
}

TEST_F(GenerationJob, PictureTasksKeepHttpUrlsAndSkipOtherEntries) {
  request.shot_id.reset();
  request.asset_id = "asset-1";
  // The 7 is skipped without failing the task. Both https addresses are stored as they are, as
  // picture and as thumbnail, and nothing is downloaded.
  cloud.script("POST", "/v1/ai/jobs",
               fc::Reply::json(200, {{"id", "P"},
                                     {"status", "succeeded"},
                                     {"result", {{"image_urls", {"https://cdn/a.png", 7, "https://cdn/b.png"}}}}}));
  std::string id = insert_task("image");
  run(id);
  EXPECT_EQ(text("SELECT group_concat(file_path || '|' || thumb_path || '|' || COALESCE(shot_id,'-'), ';') FROM "
                 "(SELECT * FROM take ORDER BY id)"),
            "https://cdn/a.png|https://cdn/a.png|-;https://cdn/b.png|https://cdn/b.png|-");
  EXPECT_EQ(text("SELECT status FROM gen_task"), "succeeded");
  // Takes made for an asset leave the shot's selection alone.
  EXPECT_EQ(text("SELECT COALESCE(selected_take_id, '-') FROM shot"), "-");
}

TEST_F(GenerationJob, APictureThatIsNoHttpUrlIsDownloadedAsAJpgWithAThumbnail) {
  request.shot_id.reset();
  request.asset_id = "asset-1";
  std::string picture = png_bytes(64, 32, {200, 10, 10});
  cloud.script("GET", "/files/pic", fc::Reply::text(200, picture, "image/png"));
  // The upper-case scheme does not count as an http address to keep, yet it can still be fetched,
  // so this picture takes the download path.
  std::string url = "HTTP://127.0.0.1:" + std::to_string(cloud.port()) + "/files/pic";
  cloud.script("POST", "/v1/ai/jobs",
               fc::Reply::json(200, {{"id", "P"}, {"status", "succeeded"}, {"result", {{"image_urls", {url}}}}}));
  run(insert_task("image"));
  std::string rel = text("SELECT file_path FROM take");
  EXPECT_TRUE(rel.starts_with(request.project_id + "/assets/asset-1/gen/")) << rel;
  EXPECT_TRUE(rel.ends_with(".jpg"));
  // The name ends in .jpg although the bytes are a PNG: they are stored unchanged, without
  // conversion.
  EXPECT_EQ(sha256_file_hex(app->state.media_dir / rel).value_or(""), sha256_hex(picture));
  std::string thumb = text("SELECT thumb_path FROM take");
  EXPECT_TRUE(thumb.starts_with("thumbs/")) << thumb;
  EXPECT_TRUE(std::filesystem::exists(app->state.media_dir / thumb));
  // Picture takes record neither a hash nor a duration.
  EXPECT_EQ(text("SELECT COALESCE(sha256, '-') || '/' || COALESCE(duration_s, '-') FROM take"), "-/-");
}

TEST_F(GenerationJob, AnUnknownKindFailsAfterTheCloudSucceeded) {
  cloud.script("POST", "/v1/ai/jobs", fc::Reply::json(200, {{"id", "K"}, {"status", "succeeded"}}));
  // The kind is checked when the result is stored, after the cloud has done its work, and the job
  // id K is kept.
  run(insert_task("audio"));
  EXPECT_EQ(text("SELECT error_code || '/' || error_msg || '/' || provider_task_id FROM gen_task"),
            "E_PARAM/unknown task kind audio/K");
}

TEST_F(GenerationJob, ABadSnapshotFailsBeforeAnythingIsSent) {
  std::string id = insert_task();
  // An empty object lacks what a request needs; the snapshot is read before the submission, so no
  // job is paid for.
  text("UPDATE gen_task SET request='{}' WHERE id='" + id + "'");
  run(id);
  EXPECT_EQ(text("SELECT error_code || '/' || error_msg FROM gen_task"), "E_PARAM/bad request snapshot");
  EXPECT_EQ(job_requests(), 0u);
}

// The program is killed while one task polls and two wait; at the next start all
// three finish with one take each, and the polling one is not paid for twice.
TEST_F(GenerationJob, TasksLeftActiveByAKilledProcessFinishOnceAtTheNextStart) {
  std::vector<std::string> ids = {insert_task(), insert_task(), insert_task()};
  // Carries one byte from the child, sent when its first task begins to wait.
  int polling[2];
  ASSERT_EQ(pipe(polling), 0);
  stop();  // the child owns the folder until it is killed
  pid_t child = fork();
  ASSERT_GE(child, 0);
  // The fakecloud keeps running in the parent, so it sees the requests of the child and of the
  // later restart alike.
  if (child == 0) {
    // The child runs the application on the same folder until its first wait.
    close(polling[0]);
    // This clock never returns from its first sleep, which holds the task in "polling" until the
    // kill. The loop is needed because pause() returns after a handled signal.
    auto child_clock = std::make_shared<ManualClock>();
    child_clock->on_sleep([&] {
      (void)!write(polling[1], "p", 1);
      for (;;) pause();
    });
    SetupOptions opts;
    opts.data_dir = dir.path() / "data";
    opts.events = std::make_shared<RecordingEvents>();
    opts.clock = child_clock;
    opts.tokens = tokens;
    auto started = setup(std::move(opts));
    if (started.ok())
      for (const auto& id : ids) (*started)->queue->enqueue(id);
    // The child must not fall back into the test framework, where it would go on running tests
    // beside its parent.
    for (;;) pause();
  }
  // With the parent's copy of the write end closed, a child that dies early makes the read return
  // 0 instead of blocking.
  close(polling[1]);
  char byte = 0;
  ASSERT_EQ(read(polling[0], &byte, 1), 1);  // blocks until the child polls; the test's time limit bounds it
  close(polling[0]);
  kill(child, SIGKILL);
  // Waits until the process is really gone, so nothing of it still holds the database read next.
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  // The other two are still queued, as one video task runs at a time.
  EXPECT_EQ(text("SELECT group_concat(status, ',') FROM (SELECT status FROM gen_task ORDER BY id)"),
            "polling,queued,queued");

  start();  // resumes what the killed process left active
  ASSERT_TRUE(settle());
  EXPECT_EQ(text("SELECT group_concat(status, ',') FROM (SELECT status FROM gen_task ORDER BY id)"),
            "succeeded,succeeded,succeeded");
  EXPECT_EQ(text("SELECT COUNT(*) FROM take"), "3");
  EXPECT_EQ(text("SELECT COUNT(DISTINCT task_id) FROM take"), "3");
  // One submission by the killed child and two after the restart; the resumed task sent none.
  EXPECT_EQ(cloud.count("POST", "/v1/ai/jobs"), 3u);
}

TEST_F(GenerationJob, ARetryReAsksAKeptJobAndOnlyAGoneResultMakesTheNextRetrySubmitAfresh) {
  cloud.script("POST", "/v1/ai/jobs", fc::Reply::json(200, {{"id", "K"}}));
  cloud.script("GET", "/v1/ai/jobs/K", fc::Reply::json(500, {{"message", "busy"}}));
  std::string id = insert_task();
  run(id);
  EXPECT_EQ(text("SELECT status || '/' || error_code || '/' || provider_task_id FROM gen_task"), "failed/E_SERVER/K");

  // The first retry asks the kept job again: it succeeded, but its result is gone.
  script_status("/v1/ai/jobs/K",
                {{"status", "succeeded"}, {"result", {{"video_url", cloud.base_url() + "/files/gone.mp4"}}}});
  // A 404 says the file is gone for good, so the job is forgotten; the 500 in the earlier download
  // test kept it. The error text is the same in both cases, and the stored job id tells them
  // apart.
  cloud.script("GET", "/files/gone.mp4", fc::Reply::text(404, "gone"));
  size_t events_before = statuses_pushed().size();
  call("task_retry", {{"id", id}});
  ASSERT_TRUE(settle());
  EXPECT_EQ(cloud.count("POST", "/v1/ai/jobs"), 1u);
  EXPECT_EQ(text("SELECT status || '/' || error_msg || '/' || COALESCE(provider_task_id, '-') FROM gen_task"),
            "failed/download failed/-");

  // The second retry pays for a new job, which delivers.
  call("task_retry", {{"id", id}});
  ASSERT_TRUE(settle());
  EXPECT_EQ(cloud.count("POST", "/v1/ai/jobs"), 2u);
  EXPECT_EQ(text("SELECT status FROM gen_task"), "succeeded");
  EXPECT_EQ(text("SELECT COUNT(*) FROM take"), "1");
  auto pushed = statuses_pushed();
  // The first retry starts at "polling" because it has a job to ask; the second has none and
  // starts at "submitted".
  EXPECT_EQ(std::vector<std::string>(pushed.begin() + events_before, pushed.end()),
            (std::vector<std::string>{"polling", "failed", "submitted", "polling", "succeeded"}));
}

TEST_F(GenerationJob, AnUnreachableCloudFailsThePollingTaskAfterThirtyMinutesKeepingItsJobAndFreesTheSlot) {
  cloud.script("POST", "/v1/ai/jobs", fc::Reply::json(200, {{"id", "D"}}));
  // Enough for the whole period: 1800 seconds over 200 answers is 9 seconds each, and the waits
  // pass that at the third, 11250 ms.
  for (int i = 0; i < 200; ++i)
    cloud.script("GET", "/v1/ai/jobs/D", fc::Reply::json(200, {{"status", "running"}}).dropped());
  std::string stuck = insert_task(), behind = insert_task();
  app->queue->enqueue(stuck);
  app->queue->enqueue(behind);
  ASSERT_TRUE(settle());
  EXPECT_EQ(text("SELECT status || '/' || error_code || '/' || provider_task_id FROM gen_task WHERE id='" + stuck + "'"),
            "failed/E_NETWORK/D");
  // The sum also holds the waits of the task behind, 5000 + 7500 + 11250 = 23750 ms, which still
  // fits below the 31 minutes.
  int64_t waited = 0;
  for (auto w : waits()) waited += w;
  EXPECT_GE(waited, 30 * 60'000);
  EXPECT_LT(waited, 31 * 60'000);
  // It could start only after the stuck task had given up its place.
  EXPECT_EQ(text("SELECT status FROM gen_task WHERE id='" + behind + "'"), "succeeded");
}

TEST_F(GenerationJob, AnExitDuringASubmissionWaitsUntilTheJobIdIsStoredAndGoesNoFurther) {
  // The cloud takes the request but holds the answer back until the gate opens, which is the
  // moment when a job may be paid for while its id is not yet stored.
  cloud.script("POST", "/v1/ai/jobs", fc::Reply::json(200, {{"id", "S"}}).held("submit"));
  std::string id = insert_task();
  app->queue->enqueue(id);
  ASSERT_TRUE(cloud.wait_for_count("POST", "/v1/ai/jobs", 1, 30s));
  // Runs on its own thread because it has to block. Still waiting after 200 ms shows that the exit
  // does not abandon the open submission.
  auto exited = std::async(std::launch::async, [&] { on_exit(app.get()); });
  EXPECT_EQ(exited.wait_for(200ms), std::future_status::timeout);
  cloud.open_gate("submit");
  exited.get();
  // The id is saved and the status is "polling", so the next start can pick the job up; no status
  // request was sent after the exit began.
  EXPECT_EQ(text("SELECT status || '/' || provider_task_id FROM gen_task"), "polling/S");
  EXPECT_EQ(cloud.count("GET", "/v1/ai/jobs/S"), 0u);
}

}  // namespace
}  // namespace vistora
