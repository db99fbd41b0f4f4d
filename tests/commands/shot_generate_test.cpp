/*
 * Follows a shot from the generate command through its task row to the downloaded take.
 * shot_generate composes a prompt or accepts an override, uploads an optional first frame, stores
 * a request snapshot in gen_task and hands the task id to the queue. Tests that call hold_jobs
 * swap the runner for a recorder and inspect the stored row; the end-to-end test keeps the real
 * runner and follows the job to its selected take. Results are checked through commands, direct
 * SQL and the requests that fakecloud has recorded.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>

#include "core/hashing.hpp"
#include "fakecloud/fake_cloud.hpp"
#include "fakecloud/fake_service.hpp"
#include "queue/manual_clock.hpp"
#include "queue/task_queue.hpp"
#include "services/settings.hpp"
#include "support/app_fixture.hpp"
#include "support/files.hpp"
#include "support/test_images.hpp"

namespace vistora {
namespace {

using namespace std::chrono_literals;
namespace fc = fakecloud;

// The application fixture on a clock whose waits pass at once, signed in
// against fakecloud, with a 16:9 project and a shot that has an action prompt.
class ShotGenerate : public AppFixture {
 protected:
  // The application shares this clock object, so a test can compare stored timestamps with
  // clock->now_ms() exactly.
  std::shared_ptr<Clock> app_clock() override { return clock; }
  // The base class must run first because the lines below use its app and tokens. Project, episode
  // and shot are then created in that order, since each needs the id of the one before.
  void SetUp() override {
    AppFixture::SetUp();
    ASSERT_TRUE(setting_set(*app->state.pool, "server_base_url", cloud.base_url()).ok());
    auto pair = cloud.service().sign_in("director@example.com");
    ASSERT_TRUE(tokens->save({pair.access, pair.refresh}).ok());

    project_id = ok("project_create", {{"input", {{"title", "P"}, {"aspect_ratio", "16:9"}}}})["id"];
    episode_id = ok("episode_create", {{"projectId", project_id}})["id"];
    shot_id = ok("shot_create", {{"episodeId", episode_id}})["id"];
    // The action prompt is padded with spaces on purpose: the composed text is expected without
    // them. The duration of 6 comes back in the snapshot and in the take.
    ok("shot_update", {{"id", shot_id}, {"patch", {{"action_prompt", " 雨夜，街角 "}, {"duration_s", 6}}}});
  }

  // No runner may outlive the recorder it calls.
  void TearDown() override { ASSERT_TRUE(settle()); }

  // Tasks are recorded instead of run, so a test sees the row as written.
  void hold_jobs() {
    // The job runs on the queue's side, so it takes the mutex before appending. It reports success
    // without touching the database, which leaves the row at status queued. Call this before
    // generate, or the real runner may pick the task up first.
    app->queue->set_job([this](const std::string& id) -> Status {
      std::lock_guard lock(mu);
      enqueued.push_back(id);
      return {};
    });
  }
  // The description is derived from the name, so the asset 甲 contributes 甲的样子 to a composed
  // prompt.
  std::string asset(const std::string& kind, const std::string& name, const Json& refs) {
    Json input = {{"project_id", project_id}, {"kind", kind}, {"name", name}, {"desc_prompt", name + "的样子"},
                  {"ref_images", refs}};
    return ok("asset_create", {{"input", input}})["id"];
  }
  void link(const std::vector<std::string>& ids) {
    Json picks = Json::array();
    for (const auto& id : ids) picks.push_back({{"asset_id", id}});
    ok("shot_set_assets", {{"shotId", shot_id}, {"picks", picks}});
  }
  // Keys in extra are merged last and would win over the shotId set here.
  Json generate(const Json& extra = Json::object()) {
    Json args = {{"shotId", shot_id}};
    args.update(extra);
    return ok("shot_generate", args);
  }
  // Returns the stored text itself, not parsed JSON, so that a comparison also covers key order
  // and formatting.
  std::string request_of(const std::string& id) { return sql_text("SELECT request FROM gen_task WHERE id='" + id + "'"); }
  int64_t tasks() { return sql_int("SELECT COUNT(*) FROM gen_task"); }
  // Waits, bounded, until the queue has nothing left to do.
  bool settle() { return app->queue->wait_idle(60s); }
  // Builds the exact text expected in gen_task.request. Json keeps insertion order, so these keys
  // must stay in the order the application writes them. The fixed values mirror SetUp: a duration
  // of 6 and the ratio 16:9. asset_id is null because the target is a shot.
  std::string snapshot(const std::string& prompt, const Json& refs, const std::string& first_frame = "") {
    return json_dump(Json{{"prompt", prompt},         {"ref_paths", refs},      {"duration_s", 6},
                          {"resolution", ""},         {"ratio", "16:9"},        {"n", 0},
                          {"quality", ""},            {"first_frame", first_frame},
                          {"project_id", project_id}, {"episode_id", episode_id},
                          {"shot_id", shot_id},       {"asset_id", nullptr}});
  }

  fc::FakeCloud cloud;
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  // Guards enqueued while the recording job appends to it.
  std::mutex mu;
  std::vector<std::string> enqueued;
  std::string project_id, episode_id, shot_id;
};

TEST_F(ShotGenerate, WritesTheQueuedVideoTaskWithItsSnapshotAndEnqueuesIt) {
  hold_jobs();
  link({asset("character", "甲", {{{"path", "refs/a.png"}}}), asset("scene", "街", Json::array())});
  std::string id = generate();
  // Wait before reading enqueued: the command may return before the recorder has been called, and
  // an idle queue means that it has finished.
  ASSERT_TRUE(settle());
  EXPECT_EQ(enqueued, std::vector<std::string>{id});

  // Sections follow a fixed layout: characters, then the action, then the scene. The project was
  // created without a style prompt, so there is no style section.
  std::string text = "[角色] 角色甲: 甲的样子\n[画面] 雨夜，街角\n[场景] 街的样子";
  EXPECT_EQ(request_of(id), snapshot(text, {"refs/a.png"}));
  auto conn = app->state.pool->acquire();
  // The four columns that must still be null are folded into one expression, the ninth column,
  // which reads 1 only if none of them has a value.
  auto st = (*conn)->query(
      "SELECT kind, target_type, target_id, provider, status, billing_mode, created_at, updated_at, "
      "provider_task_id IS NULL AND error_code IS NULL AND error_msg IS NULL AND cost_credits IS NULL "
      "FROM gen_task WHERE id=?",
      id);
  ASSERT_TRUE(st->step().value());
  std::vector<std::string> row;
  for (int i = 0; i < 9; ++i) row.push_back(st->text(i));
  // The clock is read after the call, so matching both timestamps also shows that no virtual time
  // has passed since the row was written.
  std::string now = std::to_string(clock->now_ms());
  EXPECT_EQ(row, (std::vector<std::string>{"video", "shot", shot_id, "jimeng", "queued", "byok", now, now, "1"}));
  // Queuing stores the reference path as it is; the local picture is not uploaded at this point.
  EXPECT_EQ(cloud.count("POST", "/v1/upload"), 0u);
}

TEST_F(ShotGenerate, AnOverrideReplacesTheTextUnchangedButNotThePictures) {
  hold_jobs();
  link({asset("prop", "伞", {{{"path", "https://cdn.example/u.jpg"}}})});
  // The surrounding spaces must survive, unlike those around the action prompt, which composition
  // trims. The linked prop still supplies ref_paths.
  std::string id = generate({{"overridePrompt", "  自己写的  "}});
  EXPECT_EQ(request_of(id), snapshot("  自己写的  ", {"https://cdn.example/u.jpg"}));
}

TEST_F(ShotGenerate, ABlankPromptIsRefusedBeforeAnyUploadOrRow) {
  hold_jobs();
  // This shot has neither an action prompt nor assets, so composition has no text to offer.
  std::string empty_shot = ok("shot_create", {{"episodeId", episode_id}})["id"];
  struct Case {
    const char* what;
    Json args;
  };
  // Three cases give a blank override, which is an error and does not fall back to the composed
  // prompt, although shot_id has one. The ideographic space U+3000 counts as blank too.
  for (const auto& c : std::vector<Case>{
           {"spaces", {{"shotId", shot_id}, {"overridePrompt", "  "}}},
           {"empty", {{"shotId", shot_id}, {"overridePrompt", ""}}},
           {"ideographic space", {{"shotId", shot_id}, {"overridePrompt", "\u3000\n"}}},
           {"nothing to compose", {{"shotId", empty_shot}}},
       }) {
    Json args = c.args;
    // Each case carries a valid first frame, so the upload count of zero below proves that the
    // prompt is checked before anything is sent.
    args["firstFrameData"] = base64_encode(png_bytes(2, 2, {1, 2, 3}));
    EXPECT_EQ(fails("shot_generate", args), (Json{{"code", "E_PARAM"}, {"detail", "prompt is empty"}})) << c.what;
  }
  EXPECT_EQ(tasks(), 0);
  EXPECT_EQ(cloud.count("POST", "/v1/upload"), 0u);
}

TEST_F(ShotGenerate, TheFirstFrameIsUploadedAsFirstframePng) {
  hold_jobs();
  std::string frame = base64_encode(png_bytes(2, 2, {9, 9, 9}));
  std::string id = generate({{"firstFrameData", frame}});
  auto uploads = cloud.requests();
  // uploads is a local copy of the recorded requests, so the iterator stays valid while the checks
  // below use it.
  auto upload = std::find_if(uploads.begin(), uploads.end(), [](auto& r) { return r.path == "/v1/upload"; });
  ASSERT_NE(upload, uploads.end());
  EXPECT_EQ(upload->json()["filename"], "firstframe.png");
  EXPECT_EQ(upload->json()["data_base64"], frame);
  std::string url = Json::parse(request_of(id))["first_frame"];
  EXPECT_TRUE(url.starts_with(cloud.base_url() + "/files/")) << url;

  // A first frame of nothing but whitespace is treated as absent: the command succeeds, stores no
  // URL and leaves the upload count at 1.
  std::string none = generate({{"firstFrameData", " \t"}});
  EXPECT_EQ(Json::parse(request_of(none))["first_frame"], "");
  EXPECT_EQ(cloud.count("POST", "/v1/upload"), 1u);
}

TEST_F(ShotGenerate, AFirstFrameThatCannotBeUploadedFailsTheCommandAndWritesNoRow) {
  hold_jobs();
  struct Case {
    const char* what;
    std::function<void()> arrange;
    Json error;
  };
  // Each arrange step runs just before its own call. The signed out case has to stay last, because
  // the cleared tokens would make later cases fail at login instead of at the reply they script.
  for (const auto& c : std::vector<Case>{
           {"the cloud refuses",
            [&] { cloud.script("POST", "/v1/upload", fc::Reply::json(500, {{"message", "disk full"}})); },
            {{"code", "E_SERVER"}, {"detail", "disk full"}}},
           {"the reply has no url", [&] { cloud.script("POST", "/v1/upload", fc::Reply::json(200, Json::object())); },
            {{"code", "E_SERVER"}, {"detail", "no url in response"}}},
           {"signed out", [&] { tokens->clear(); }, {{"code", "E_NOT_LOGGED_IN"}, {"detail", "login required"}}},
       }) {
    c.arrange();
    EXPECT_EQ(fails("shot_generate", {{"shotId", shot_id}, {"firstFrameData", "iVBORw0KGgo="}}), c.error) << c.what;
    // The upload comes before the insert, so a failed upload leaves no task row behind.
    EXPECT_EQ(tasks(), 0) << c.what;
  }
  EXPECT_TRUE(enqueued.empty());
}

TEST_F(ShotGenerate, AMissingShotEpisodeOrProjectIsNotFoundAndUploadsNothing) {
  hold_jobs();
  EXPECT_EQ(fails("shot_generate", {{"shotId", "nope"}}), (Json{{"code", "E_NOT_FOUND"}, {"detail", "shot"}}));
  // With foreign keys off, the delete neither cascades nor is blocked. The shot and its episode
  // stay while their project is gone, a state the commands would not normally meet.
  sql_exec("PRAGMA foreign_keys=OFF; DELETE FROM project; PRAGMA foreign_keys=ON");
  // An override needs no composition, yet the project row is still required. The first frame is
  // there to show that this lookup fails before the upload.
  EXPECT_EQ(fails("shot_generate", {{"shotId", shot_id}, {"overridePrompt", "x"}, {"firstFrameData", "AAAA"}}),
            (Json{{"code", "E_NOT_FOUND"}, {"detail", "row not found"}}));
  EXPECT_EQ(tasks(), 0);
  EXPECT_EQ(cloud.count("POST", "/v1/upload"), 0u);
}

TEST_F(ShotGenerate, EveryCallQueuesItsOwnTask) {
  hold_jobs();
  // Two identical calls are not merged: both rows stay queued for the same shot.
  std::string first = generate(), second = generate();
  EXPECT_NE(first, second);
  EXPECT_EQ(sql_int("SELECT COUNT(*) FROM gen_task WHERE status='queued' AND target_id='" + shot_id + "'"), 2);
}

TEST_F(ShotGenerate, TakesListNewestFirstAndTheSelectionIsTheUsers) {
  hold_jobs();
  std::string task = generate();
  // The rows go in with times 1, 3, 2, so the expected order new, mid, old matches neither the
  // insertion order, nor its reverse, nor the order of the ids.
  for (auto [id, at] : {std::pair{"old", 1}, std::pair{"new", 3}, std::pair{"mid", 2}})
    sql_exec("INSERT INTO take(id, shot_id, task_id, file_path, created_at) VALUES ('" + std::string(id) + "','" +
             shot_id + "','" + task + "','f'," + std::to_string(at) + ")");
  std::vector<std::string> ids;
  for (const auto& t : ok("take_list", {{"shotId", shot_id}})) ids.push_back(t["id"]);
  EXPECT_EQ(ids, (std::vector<std::string>{"new", "mid", "old"}));
  EXPECT_EQ(ok("take_list", {{"shotId", "nope"}}), Json::array());

  EXPECT_TRUE(ok("take_select", {{"shotId", shot_id}, {"takeId", "mid"}}).is_null());
  EXPECT_EQ(sql_text("SELECT selected_take_id FROM shot WHERE id='" + shot_id + "'"), "mid");
  // Leaving takeId out clears the selection, which the next query sees as NULL.
  EXPECT_TRUE(ok("take_select", {{"shotId", shot_id}}).is_null());
  EXPECT_EQ(sql_text("SELECT selected_take_id IS NULL FROM shot WHERE id='" + shot_id + "'"), "1");
  // Selecting for an unknown shot is not an error; the reply is null as usual.
  EXPECT_TRUE(ok("take_select", {{"shotId", "nope"}, {"takeId", "mid"}}).is_null());
}

TEST_F(ShotGenerate, OnlyATakeOfThatShotCanBeSelected) {
  hold_jobs();
  std::string task = generate();
  std::string other = ok("shot_create", {{"episodeId", episode_id}})["id"];
  // Both takes point at the same task, so the owning shot is what tells them apart, not the task.
  sql_exec("INSERT INTO take(id, shot_id, task_id, file_path, created_at) VALUES ('mine','" + shot_id + "','" +
           task + "','f',1), ('theirs','" + other + "','" + task + "','f',2)");
  ok("take_select", {{"shotId", shot_id}, {"takeId", "mine"}});
  // A take of another shot and a take that does not exist get the same error, and the earlier
  // selection has to survive both.
  for (const char* take : {"theirs", "nope"}) {
    EXPECT_EQ(fails("take_select", {{"shotId", shot_id}, {"takeId", take}}),
              (Json{{"code", "E_PARAM"}, {"detail", "take " + std::string(take) + " is not a take of shot " + shot_id}}));
    EXPECT_EQ(sql_text("SELECT selected_take_id FROM shot WHERE id='" + shot_id + "'"), "mine");
  }
}

// Reads in binary mode so that the bytes match the stored hash. A file that cannot be opened
// yields an empty string, which is why the caller checks for emptiness before hashing.
std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// There is no hold_jobs here: the real runner submits the job, downloads the video and writes the
// take. The manual clock lets its waits pass at once.
TEST_F(ShotGenerate, AGeneratedShotEndsWithOneSelectedTakeOfTheDownloadedVideo) {
  std::string picture = png_bytes(3, 3, {200, 10, 10});
  write_file(app->state.media_dir / "refs" / "hero.png", picture);
  // The file really exists one level above the media folder, so its absence from the request comes
  // from the path rule and not from a missing file.
  write_file(app->state.media_dir.parent_path() / "secret.png", "not for the cloud");
  link({asset("character", "甲", {{{"path", "refs/hero.png"}}}),
        asset("scene", "街", {{{"path", "https://cdn.example/street.jpg"}}}),
        asset("prop", "伞", {{{"path", "../secret.png"}}})});
  std::string frame = base64_encode(png_bytes(2, 2, {1, 1, 1}));

  std::string id = generate({{"firstFrameData", frame}});
  ASSERT_TRUE(settle());

  EXPECT_EQ(sql_text("SELECT status FROM gen_task WHERE id='" + id + "'"), "succeeded");
  Json takes = ok("take_list", {{"shotId", shot_id}});
  ASSERT_EQ(takes.size(), 1u);
  const Json& take = takes[0];
  EXPECT_EQ(take["task_id"], id);
  EXPECT_EQ(take["duration_s"], 6.0);
  // file_path is relative to the media folder. Hashing the bytes on disk ties the sha256 of the
  // take to the file that was saved.
  std::string stored = file_bytes(app->state.media_dir / take["file_path"].get<std::string>());
  EXPECT_FALSE(stored.empty());
  EXPECT_EQ(sha256_hex(stored), take["sha256"]);
  EXPECT_EQ(sql_text("SELECT selected_take_id FROM shot WHERE id='" + shot_id + "'"), take["id"]);

  ASSERT_EQ(cloud.count("POST", "/v1/ai/jobs"), 1u);
  // The count above is asserted to be 1, so the loop finds a single body to keep.
  Json body;
  for (const auto& r : cloud.requests())
    if (r.method == "POST" && r.path == "/v1/ai/jobs") body = r.json();
  Json snapshot = Json::parse(request_of(id));
  // The path that leads outside the media folder is dropped like an unreadable one.
  Json expected = {{"client_task_id", id},
                   {"duration_s", 6},
                   {"first_frame", snapshot["first_frame"]},
                   {"kind", "video"},
                   {"model", ""},
                   {"n", 0},
                   {"prompt", snapshot["prompt"]},
                   {"quality", ""},
                   {"ratio", "16:9"},
                   {"ref_images", {"data:image/png;base64," + base64_encode(picture), "https://cdn.example/street.jpg"}},
                   {"resolution", "720p"}};
  // Local pictures are inlined as data URLs while https addresses pass through. For the three
  // linked assets this leaves two ref_images, in pick order.
  EXPECT_EQ(body.dump(), expected.dump());
  EXPECT_TRUE(snapshot["first_frame"].get<std::string>().starts_with(cloud.base_url() + "/files/"));
  // The snapshot still lists all three paths as they were linked; dropping the outside one happens
  // when the request is built.
  EXPECT_EQ(snapshot["ref_paths"], (Json{"refs/hero.png", "https://cdn.example/street.jpg", "../secret.png"}));
}

}  // namespace
}  // namespace vistora
