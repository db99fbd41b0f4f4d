/*
 * Tests generation tasks from three sides: the stored row, the request snapshot kept as JSON text,
 * and the answers sent back. The row test uses the database fixture, while the others work in
 * memory. The snapshot is the strictest part, because it is written and later read again: the text
 * must round-trip unchanged, and faults must give exact reasons. Its reader takes raw text, so
 * malformed JSON is its concern as well.
 */
#include "records/task.hpp"

#include <gtest/gtest.h>

#include "records/row_db.hpp"

namespace vistora {
namespace {

class RecordsGenTaskRow : public RowDbTest {};

TEST_F(RecordsGenTaskRow, TaskWithoutJobErrorOrCostWritesNulls) {
  // The insert names neither provider nor status, so the values expected below are table defaults.
  // The query then leaves out request, which the record does not need.
  exec("INSERT INTO gen_task (id, kind, target_type, target_id, request, billing_mode, created_at, updated_at) "
       "VALUES ('t1', 'video', 'shot', 's1', '{}', 'byok', 5, 6)");
  auto task = first_row<GenTask>(
      "SELECT id, kind, target_type, target_id, provider, provider_task_id, status, error_code, error_msg, "
      "cost_credits, billing_mode, created_at, updated_at FROM gen_task");
  ASSERT_TRUE(task.ok()) << task.error().detail;
  EXPECT_EQ(json_dump(task->to_json()),
            R"({"id":"t1","kind":"video","target_type":"shot","target_id":"s1","provider":"jimeng",)"
            R"("provider_task_id":null,"status":"queued","error_code":null,"error_msg":null,)"
            R"("cost_credits":null,"billing_mode":"byok","created_at":5,"updated_at":6})");
  exec("UPDATE gen_task SET cost_credits = 'lots'");
  // SELECT * also returns the request column, which is harmless; the refusal comes from the text
  // now stored in cost_credits.
  auto wrong = first_row<GenTask>("SELECT * FROM gen_task");
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.error().code, code::DB);
}

// The prompt holds quotes and non-ASCII text to exercise escaping. The resolution, n, quality and
// asset_id fields stay unset, so the written form shows their defaults.
TaskRequest shot_snapshot() {
  TaskRequest r;
  r.prompt = "雨夜，\"林夏\"奔跑";
  r.ref_paths = {"https://cdn/x.png", "p1/k.png"};
  r.duration_s = 10;
  r.ratio = "9:16";
  r.first_frame = "https://cdn/f.png";
  r.project_id = "p1";
  r.episode_id = "e1";
  r.shot_id = "s1";
  return r;
}

TEST(RecordsTaskRequest, ShotSnapshotIsWrittenInFieldOrderAndRoundTrips) {
  const std::string text = json_dump(shot_snapshot().to_json());
  EXPECT_EQ(text, R"({"prompt":"雨夜，\"林夏\"奔跑","ref_paths":["https://cdn/x.png","p1/k.png"],"duration_s":10,)"
                  R"("resolution":"","ratio":"9:16","n":0,"quality":"","first_frame":"https://cdn/f.png",)"
                  R"("project_id":"p1","episode_id":"e1","shot_id":"s1","asset_id":null})");
  auto back = read_ok(TaskRequest::from_json(text));
  // Comparing the rewritten text covers each field at once, including those left at their
  // defaults.
  EXPECT_EQ(json_dump(back.to_json()), text);
  EXPECT_FALSE(back.asset_id);
}

TEST(RecordsTaskRequest, MinimalSnapshotTakesTheDefaults) {
  auto r = read_ok(TaskRequest::from_json(R"({"prompt":"p","project_id":"p1"})"));
  EXPECT_TRUE(r.ref_paths.empty());
  EXPECT_EQ(r.duration_s, 0);
  EXPECT_EQ(r.n, 0);
  // Joining the four strings checks that they are all empty in one comparison.
  EXPECT_EQ(r.resolution + r.ratio + r.quality + r.first_frame, "");
  EXPECT_FALSE(r.episode_id || r.shot_id || r.asset_id);
}

// A repeated known field is refused, but repeats among unknown keys are ignored, at the top level
// and inside nested objects. A field with a default may be left out yet not be null, as n shows,
// while the optional ids accept null. In array form the ninth element is project_id and the last
// three may be missing, so nine elements read, eight fail, and thirteen fail with a different
// reason.
TEST(RecordsTaskRequest, RefusesFaultySnapshots) {
  struct Case {
    const char* text;
    const char* reason;  // nullptr: read
  };
  const Case cases[] = {
      {R"({"prompt":"p","project_id":"p1","x":{"a":[1,{}]},"y":[1,2]})", nullptr},
      {R"({"prompt":"p","project_id":"p1","x":1,"x":2})", nullptr},
      {R"({"prompt":"p","project_id":"p1","x":{"a":1,"a":2}})", nullptr},
      {R"(  {"prompt":"p","project_id":"p1"}  )", nullptr},
      {R"({"prompt":"p","project_id":"p1","episode_id":null})", nullptr},
      {R"(["p",[],0,"","",0,"","","p1"])", nullptr},
      {R"(["p",[],0,"","",0,"","","p1",null,"s",null])", nullptr},
      {R"({"prompt":"p"})", "missing field `project_id`"},
      {R"({"prompt":"p","project_id":"p1","duration_s":5.5})", "invalid type: floating point `5.5`, expected i64"},
      {R"({"prompt":"p","project_id":"p1","n":null})", "invalid type: null, expected i64"},
      {R"({"prompt":"p","project_id":"p1","prompt":"q"})", "duplicate field `prompt`"},
      {R"({"prompt":"p","project_id":"p1","ref_paths":[1]})", "invalid type: integer `1`, expected a string"},
      {R"({"prompt":"p","project_id":"p1","resolution":null})", "invalid type: null, expected a string"},
      {R"(["p",[],0,"","",0,"",""])", "invalid length 8, expected struct TaskRequest with 12 elements"},
      {R"(["p",[],0,"","",0,"","","p1",null,null,null,null])", "invalid length 13, expected fewer elements in array"},
      {R"("p")", "invalid type: string \"p\", expected struct TaskRequest"},
  };
  for (const auto& c : cases) {
    auto r = TaskRequest::from_json(c.text);
    if (!c.reason) {
      EXPECT_TRUE(r.ok()) << c.text << ": " << (r.ok() ? "" : r.error());
      continue;
    }
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error(), c.reason) << c.text;
  }
  // Trailing text, a cut-off object and empty input must fail, but their wording is not fixed
  // here.
  for (const char* malformed : {R"({"prompt":"p","project_id":"p1"} x)", R"({"prompt":"p","project_id":"p1"}{})",
                                R"({"prompt":"p")", ""}) {
    EXPECT_FALSE(TaskRequest::from_json(malformed).ok()) << malformed;
  }
}

TEST(RecordsTaskAnswers, ResultAndStatsKeepTheirOrder) {
  GenTaskResult none{"failed", std::string("E_PROVIDER"), {}};
  EXPECT_EQ(json_dump(none.to_json()), R"({"status":"failed","error_code":"E_PROVIDER","takes":[]})");
  // A take built by hand leaves shot_id unset, so it is written as null, and created_at stays at
  // 0.
  Take take;
  take.id = "k";
  take.task_id = "t";
  take.file_path = "f.png";
  take.duration_s = 2.5;
  GenTaskResult one{"succeeded", std::nullopt, {take}};
  EXPECT_EQ(json_dump(one.to_json()),
            R"({"status":"succeeded","error_code":null,"takes":[{"id":"k","shot_id":null,"task_id":"t",)"
            R"("file_path":"f.png","thumb_path":null,"duration_s":2.5,"sha256":null,"created_at":0}]})");
  // The four numbers are positional, so differing values reveal any swap between the fields.
  EXPECT_EQ(json_dump(TaskStats{1, 2, 3, 6}.to_json()), R"({"active":1,"today_succeeded":2,"failed":3,"total":6})");
}

}  // namespace
}  // namespace vistora
