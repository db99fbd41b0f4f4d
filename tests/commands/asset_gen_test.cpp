/*
 * Checks how picture requests for an asset are built, stored and run, and how the resulting takes
 * are listed. The generating commands write a gen_task row whose request column holds the request
 * as JSON, and the app's queue then carries the task out against a fake cloud. Tests of the
 * request read that column back, which works whether or not the task later succeeds. Tests of the
 * lists mostly insert finished tasks and takes by hand to control their times, and the last test
 * goes the whole way from sign-in to takes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "fakecloud/fake_cloud.hpp"
#include "fakecloud/fake_service.hpp"
#include "queue/manual_clock.hpp"
#include "queue/task_queue.hpp"
#include "services/settings.hpp"
#include "support/app_fixture.hpp"

namespace vistora {
namespace {

using namespace std::chrono_literals;
using fakecloud::FakeCloud;

constexpr int64_t kNow = 1'765'000'000'000;

// Picture requests run through the real queue against fakecloud, on a clock
// that never really waits.
class AssetGen : public AppFixture {
 protected:
  // The clock is created together with the fixture object, before SetUp runs, so it is ready
  // whenever the base asks for it.
  std::shared_ptr<Clock> app_clock() override { return clock; }
  void SetUp() override {
    AppFixture::SetUp();
    ASSERT_TRUE(setting_set(*app->state.pool, "server_base_url", cloud.base_url()).ok());
    project_id = ok("project_create", {{"input", {{"title", "P"}}}})["id"];
    asset_id = make_asset(project_id);
  }
  // Many tests leave tasks in the queue. The cloud is a member of this class and is destroyed
  // before the inherited app, so the queue has to be idle before the fixture goes away. The check
  // on app covers a set-up that failed before there was one.
  void TearDown() override {
    if (app) {
      EXPECT_TRUE(settle());
    }
  }

  std::string make_asset(const std::string& project) {
    return ok("asset_create", {{"input",
                                {{"project_id", project},
                                 {"kind", "character"},
                                 {"name", "阿岚"},
                                 {"desc_prompt", "短发少女"}}}})["id"];
  }
  void set_style(const std::string& style) {
    ok("project_update", {{"id", project_id}, {"patch", {{"style_prompt", style}}}});
  }
  // Waits, bounded, until the queue has nothing left to do.
  bool settle() { return app->queue->wait_idle(60s); }
  // The raw text is for tests that care about key order and exact form; stored_request parses it
  // for tests that look at single fields.
  std::string request_of(const std::string& task) {
    return sql_text("SELECT request FROM gen_task WHERE id='" + task + "'");
  }
  Json stored_request(const std::string& task) { return Json::parse(request_of(task)); }
  // Rows are written as already succeeded, so they stand for finished work. The project is
  // recorded only inside the request JSON, next to a dummy prompt, and target_id need not name an
  // existing asset, which some tests make use of.
  void insert_task(const std::string& id, const std::string& kind, const std::string& target_type,
                   const std::string& target_id, const std::string& project) {
    sql_exec("INSERT INTO gen_task(id, kind, target_type, target_id, request, status, created_at, updated_at) "
             "VALUES ('" + id + "','" + kind + "','" + target_type + "','" + target_id +
             "',json_object('prompt','x','project_id','" + project + "'),'succeeded',0,0)");
  }
  void insert_take(const std::string& id, const std::string& task, int64_t created_at) {
    sql_exec("INSERT INTO take(id, task_id, file_path, created_at) VALUES ('" + id + "','" + task + "','" + id +
             ".jpg'," + std::to_string(created_at) + ")");
  }
  std::vector<std::string> ids_of(const Json& list) {
    std::vector<std::string> out;
    for (const auto& item : list) out.push_back(item["id"]);
    return out;
  }

  FakeCloud cloud;
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(kNow);
  std::string project_id;
  std::string asset_id;
};

TEST_F(AssetGen, PictureCountIsLimitedPerCommand) {
  struct Case {
    const char* command;
    std::optional<int64_t> n;
    int64_t stored;
  };
  // asset_gen_images defaults to 1 picture and holds n between 1 and 4, so 7 becomes 4.
  // asset_gen_ref_images defaults to 4 and holds n between 1 and 9, so 7 stays and 12 becomes 9.
  // An explicit 0 is raised to 1 and does not mean the default.
  for (const auto& c : {Case{"asset_gen_images", std::nullopt, 1}, Case{"asset_gen_images", 0, 1},
                        Case{"asset_gen_images", -3, 1}, Case{"asset_gen_images", 3, 3},
                        Case{"asset_gen_images", 7, 4}, Case{"asset_gen_ref_images", std::nullopt, 4},
                        Case{"asset_gen_ref_images", 0, 1}, Case{"asset_gen_ref_images", 7, 7},
                        Case{"asset_gen_ref_images", 12, 9}}) {
    Json args = {{"assetId", asset_id}, {"prompt", "p"}};
    if (c.n) args["n"] = *c.n;
    std::string task = ok(c.command, args);
    EXPECT_EQ(stored_request(task)["n"], c.stored) << c.command << " n=" << (c.n ? *c.n : -99);
  }
}

TEST_F(AssetGen, APictureCountThatIsNoIntegerIsRejectedWhileDecoding) {
  // 2.0 and 2e0 are whole numbers in value but are written as floating point, which is refused.
  // The last one is one more than the largest int64_t. Numbers that do fit are limited instead, as
  // in the test above.
  for (const char* n : {"2.0", "2e0", "\"2\"", "true", "9223372036854775808"}) {
    for (const char* command : {"asset_gen_images", "asset_gen_ref_images"}) {
      Json args = {{"assetId", asset_id}, {"prompt", "p"}, {"n", Json::parse(n)}};
      EXPECT_EQ(call(command, args).kind, Reply::Kind::Rejected) << command << " n=" << n;
    }
  }
  EXPECT_EQ(call("asset_gen_images", {{"assetId", asset_id}, {"prompt", "p"}, {"refUrls", {"a", 1}}}).kind,
            Reply::Kind::Rejected);
  // asset_gen_images cannot do without a prompt, whereas asset_gen_ref_images falls back on the
  // asset's description.
  EXPECT_EQ(call("asset_gen_images", {{"assetId", asset_id}}).kind, Reply::Kind::Rejected);
  EXPECT_EQ(sql_int("SELECT COUNT(*) FROM gen_task"), 0);
}

TEST_F(AssetGen, TheStylePromptIsTrimmedAndJoinedWithOneSpace) {
  struct Case {
    const char* style;
    const char* command;
    std::optional<std::string> prompt;
    const char* stored;
  };
  // Only the style is trimmed, of ideographic spaces and tabs too. The prompt keeps its own
  // spaces, so 赛博, the joining space and "  雨夜  " give three spaces in the middle. A blank style
  // adds no joining space. For reference images an absent prompt means the asset's desc_prompt,
  // 短发少女, while an empty one is taken as given and leaves the joining space at the end.
  for (const auto& c : {
           Case{"  赛博  ", "asset_gen_images", "雨夜街头", "赛博 雨夜街头"},
           Case{"\u3000赛博\t", "asset_gen_images", "  雨夜  ", "赛博   雨夜  "},
           Case{"  \u3000 ", "asset_gen_images", "雨夜街头", "雨夜街头"},
           Case{"", "asset_gen_images", "", ""},
           Case{"  赛博  ", "asset_gen_ref_images", std::nullopt, "赛博 短发少女"},
           Case{"  赛博  ", "asset_gen_ref_images", "", "赛博 "},
           Case{"", "asset_gen_ref_images", std::nullopt, "短发少女"},
       }) {
    set_style(c.style);
    Json args = {{"assetId", asset_id}};
    if (c.prompt) args["prompt"] = *c.prompt;
    std::string task = ok(c.command, args);
    EXPECT_EQ(stored_request(task)["prompt"], c.stored) << c.command << " style=" << c.style;
  }
}

TEST_F(AssetGen, AnImageRequestIsStoredWholeAndQueued) {
  set_style("水墨");
  std::string task = ok("asset_gen_images", {{"assetId", asset_id},
                                             {"prompt", "正面"},
                                             {"refUrls", {"https://cdn/r.png", "p/assets/a/gen/x.jpg"}},
                                             {"n", 2},
                                             {"quality", "hd"}});
  EXPECT_EQ(task.size(), 36u);
  // Comparing the raw text pins the order of the keys, and also that fields without a value are
  // written out as 0, an empty text or null instead of being left out.
  EXPECT_EQ(request_of(task), R"({"prompt":"水墨 正面","ref_paths":["https://cdn/r.png","p/assets/a/gen/x.jpg"],)"
                              R"("duration_s":0,"resolution":"","ratio":"","n":2,"quality":"hd","first_frame":"",)"
                              R"("project_id":")" + project_id +
                                  R"(","episode_id":null,"shot_id":null,"asset_id":")" + asset_id + R"("})");
  EXPECT_EQ(sql_text("SELECT kind || '|' || target_type || '|' || target_id || '|' || provider || '|' || "
                     "billing_mode || '|' || created_at FROM gen_task"),
            "image|asset|" + asset_id + "|jimeng|byok|" + std::to_string(kNow));
  // Nobody is signed in, so the queue's job fails the task: it was handed over.
  ASSERT_TRUE(settle());
  EXPECT_EQ(sql_text("SELECT status || '|' || error_code FROM gen_task"), "failed|E_NOT_LOGGED_IN");
}

TEST_F(AssetGen, ReferenceCandidatesIgnoreQualityAndReferencePictures) {
  // Both extra arguments are accepted without an error but do not reach the stored request.
  std::string task = ok("asset_gen_ref_images",
                        {{"assetId", asset_id}, {"quality", "hd"}, {"refUrls", {"https://cdn/r.png"}}});
  Json req = stored_request(task);
  EXPECT_EQ(req["quality"], "");
  EXPECT_EQ(req["ref_paths"], Json::array());
  EXPECT_EQ(req["asset_id"], asset_id);
  EXPECT_EQ(req["project_id"], project_id);
}

TEST_F(AssetGen, AbsentNullOrEmptyReferenceListsAreStoredEmpty) {
  // The first entry holds nothing, so the key is left out of the call; the second holds a JSON
  // null, which is sent. All three must end up as the same empty list.
  for (const auto& refs : {std::optional<Json>(), std::optional<Json>(nullptr), std::optional(Json::array())}) {
    Json args = {{"assetId", asset_id}, {"prompt", "p"}};
    if (refs) args["refUrls"] = *refs;
    EXPECT_EQ(stored_request(ok("asset_gen_images", args))["ref_paths"], Json::array()) << args.dump();
  }
}

TEST_F(AssetGen, AMissingAssetOrProjectWritesNothing) {
  EXPECT_EQ(fails("asset_gen_images", {{"assetId", "nope"}, {"prompt", "p"}}),
            (Json{{"code", "E_NOT_FOUND"}, {"detail", "asset"}}));
  EXPECT_EQ(fails("asset_gen_ref_images", {{"assetId", "nope"}}),
            (Json{{"code", "E_NOT_FOUND"}, {"detail", "asset"}}));
  // With foreign keys off, the project can be deleted while its asset row stays. The asset lookup
  // then succeeds and the project lookup fails, which is why the detail differs from the one
  // above.
  sql_exec("PRAGMA foreign_keys=OFF; DELETE FROM project; PRAGMA foreign_keys=ON");
  EXPECT_EQ(fails("asset_gen_images", {{"assetId", asset_id}, {"prompt", "p"}}),
            (Json{{"code", "E_NOT_FOUND"}, {"detail", "row not found"}}));
  EXPECT_EQ(sql_int("SELECT COUNT(*) FROM gen_task"), 0);
}

TEST_F(AssetGen, TaskResultAnswersStatusErrorCodeAndTakesOldestFirst) {
  EXPECT_EQ(fails("gen_task_result", {{"taskId", "nope"}}), (Json{{"code", "E_NOT_FOUND"}, {"detail", "task"}}));
  insert_task("t1", "image", "asset", asset_id, project_id);
  EXPECT_EQ(ok("gen_task_result", {{"taskId", "t1"}}).dump(),
            R"({"status":"succeeded","error_code":null,"takes":[]})");
  // The takes are inserted out of time order, so a comes first only if they are sorted by
  // created_at. b and c share a time and are expected in that order.
  insert_take("b", "t1", 20);
  insert_take("a", "t1", 10);
  insert_take("c", "t1", 20);
  Json result = ok("gen_task_result", {{"taskId", "t1"}});
  EXPECT_EQ(ids_of(result["takes"]), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(result["takes"][0].dump(),
            R"({"id":"a","shot_id":null,"task_id":"t1","file_path":"a.jpg","thumb_path":null,"duration_s":null,)"
            R"("sha256":null,"created_at":10})");
  sql_exec("UPDATE gen_task SET status='failed', error_code='E_QUOTA'");
  EXPECT_EQ(ok("gen_task_result", {{"taskId", "t1"}})["error_code"], "E_QUOTA");
}

TEST_F(AssetGen, CandidatesAreTheAssetsThirtySixNewestTakes) {
  insert_task("t1", "image", "asset", asset_id, project_id);
  insert_task("t2", "image", "asset", asset_id, project_id);
  insert_task("other", "image", "asset", "another-asset", project_id);
  // Takes k1 to k40 alternate between two tasks of the same asset, so the list has to merge tasks.
  // The 36 newest run from k40 down to k5. The take added next is newer still and would come first
  // if other assets were let in.
  for (int i = 1; i <= 40; ++i) insert_take("k" + std::to_string(i), i % 2 ? "t1" : "t2", i);
  insert_take("foreign", "other", 99);
  Json list = ok("asset_gen_candidates", {{"assetId", asset_id}});
  ASSERT_EQ(list.size(), 36u);
  EXPECT_EQ(list.front()["id"], "k40");
  EXPECT_EQ(list.back()["id"], "k5");
  EXPECT_EQ(ok("asset_gen_candidates", {{"assetId", "nope"}}), Json::array());
}

TEST_F(AssetGen, TheLibraryHoldsOnlyPictureTakesOfTheProject) {
  std::string other_project = ok("project_create", {{"input", {{"title", "Q"}}}})["id"];
  insert_task("video", "video", "shot", "s1", project_id);
  insert_take("clip", "video", 50);
  EXPECT_EQ(ok("gen_library_list", {{"projectId", project_id}}), Json::array());
  insert_task("pics", "image", "asset", asset_id, project_id);
  insert_task("elsewhere", "image", "asset", "a2", other_project);
  insert_take("old", "pics", 10);
  insert_take("new", "pics", 30);
  // This is the newest picture take of all, but its task's request names the other project, so it
  // must not show up. The clip is left out because its task is a video.
  insert_take("theirs", "elsewhere", 40);
  Json list = ok("gen_library_list", {{"projectId", project_id}});
  EXPECT_EQ(ids_of(list), (std::vector<std::string>{"new", "old"}));
  EXPECT_EQ(list[0].dump(), R"({"id":"new","file_path":"new.jpg","thumb_path":null,"created_at":30})");
  EXPECT_EQ(ok("gen_library_list", {{"projectId", "nope"}}), Json::array());
}

TEST_F(AssetGen, ARequestedPictureTaskRunsThroughTheQueueAndLeavesItsTakes) {
  // The tokens are saved before the request is made, because without them the queue's job fails
  // with E_NOT_LOGGED_IN.
  auto pair = cloud.service().sign_in("director@example.com");
  ASSERT_TRUE(tokens->save({pair.access, pair.refresh}).ok());
  std::string task = ok("asset_gen_images", {{"assetId", asset_id}, {"prompt", "正面"}, {"n", 2}});
  ASSERT_TRUE(settle());
  Json result = ok("gen_task_result", {{"taskId", task}});
  EXPECT_EQ(result["status"], "succeeded");
  EXPECT_EQ(result["error_code"], nullptr);
  ASSERT_EQ(result["takes"].size(), 2u);
  for (const auto& take : result["takes"]) {
    EXPECT_EQ(take["task_id"], task);
    EXPECT_EQ(take["shot_id"], nullptr);
    // The take keeps the cloud's address of the picture, and the same address serves as its
    // thumbnail.
    EXPECT_TRUE(take["file_path"].get<std::string>().starts_with(cloud.base_url() + "/files/"));
    EXPECT_EQ(take["thumb_path"], take["file_path"]);
  }
  const auto& submitted = cloud.requests();
  auto post = std::find_if(submitted.begin(), submitted.end(),
                           [](const auto& r) { return r.method == "POST" && r.path == "/v1/ai/jobs"; });
  ASSERT_NE(post, submitted.end());
  EXPECT_EQ(post->json()["kind"], "image");
  EXPECT_EQ(post->json()["n"], 2);
  // One job's pictures share their time: newest first lists them last to first.
  auto candidates = ids_of(ok("asset_gen_candidates", {{"assetId", asset_id}}));
  // The task result lists takes oldest first and the candidates newest first, so with equal times
  // the two lists must be exact mirrors.
  auto takes = ids_of(result["takes"]);
  EXPECT_EQ(candidates, std::vector<std::string>(takes.rbegin(), takes.rend()));
  EXPECT_EQ(ok("gen_library_list", {{"projectId", project_id}}).size(), 2u);
}

}  // namespace
}  // namespace vistora
