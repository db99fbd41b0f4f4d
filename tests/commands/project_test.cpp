/*
 * Checks the project commands end to end: each test sends JSON to a named command through the
 * fixture and inspects the reply. The ok helper yields a successful result, while fails yields the
 * error object with its code and detail. Direct SQL goes around the commands, either to confirm
 * what was stored or to set up rows and timestamps that the assertions depend on. The tests assume
 * the project table starts empty, since some count or read rows with no filter.
 */
#include <gtest/gtest.h>

#include "support/app_fixture.hpp"

namespace vistora {
namespace {

using ProjectCommands = AppFixture;

TEST_F(ProjectCommands, CreateTrimsTheTitleAndFillsDefaults) {
  Json p = ok("project_create", {{"input", {{"title", "  雨夜  "}}}});
  EXPECT_EQ(p["title"], "雨夜");
  EXPECT_EQ(p["media_root"], p["id"]);
  EXPECT_EQ(p["created_at"], p["updated_at"]);
  EXPECT_EQ(p["aspect_ratio"], "9:16");
  EXPECT_EQ(p["style_prompt"], "");
  EXPECT_EQ(p["negative_prompt"], "");
  for (auto key : {"title_en", "genre", "logline"}) EXPECT_TRUE(p[key].is_null()) << key;
  for (auto key : {"archived", "episode_count", "asset_count"}) EXPECT_EQ(p[key], 0) << key;
  // Reads the row itself, so trimming only the reply while storing the padded title would fail
  // here.
  EXPECT_EQ(sql_text("SELECT title FROM project"), "雨夜");
}

TEST_F(ProjectCommands, CreateRefusesABlankTitleAndWritesNothing) {
  // U+3000 is the ideographic space, so trimming that handles only ASCII blanks would let the
  // first title through.
  for (const char* title : {"\u3000", " ", ""}) {
    EXPECT_EQ(fails("project_create", {{"input", {{"title", title}}}}),
              Json({{"code", "E_PARAM"}, {"detail", "title is required"}}));
  }
  EXPECT_EQ(sql_int("SELECT COUNT(*) FROM project"), 0);
}

TEST_F(ProjectCommands, ListLeavesOutArchivedUnlessAskedNewestFirst) {
  Json a = ok("project_create", {{"input", {{"title", "A"}}}});
  Json b = ok("project_create", {{"input", {{"title", "B"}}}});
  // Fixed times make the order certain; two creates in quick succession could otherwise share a
  // timestamp.
  sql_exec("UPDATE project SET updated_at = 1000 WHERE title = 'A'");
  sql_exec("UPDATE project SET updated_at = 2000 WHERE title = 'B'");
  ok("project_archive", {{"id", a["id"]}, {"archived", true}});
  // Set again after archiving, so the expected order (B at 2000, then A at 1000) holds even if
  // that command touches updated_at.
  sql_exec("UPDATE project SET updated_at = 1000 WHERE title = 'A'");

  Json active = ok("project_list", Json::object());
  ASSERT_EQ(active.size(), 1u);
  EXPECT_EQ(active[0]["id"], b["id"]);
  Json all = ok("project_list", {{"includeArchived", true}});
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0]["id"], b["id"]);
  EXPECT_EQ(all[1]["archived"], 1);
}

TEST_F(ProjectCommands, UpdateKeepsAbsentFieldsAndNeverSetsNull) {
  Json p = ok("project_create", {{"input", {{"title", "T"}, {"title_en", "En"}}}});
  // A null in the patch counts as absent and keeps "En"; clearing the field takes an empty string,
  // as the next call shows.
  Json same = ok("project_update", {{"id", p["id"]}, {"patch", {{"title_en", nullptr}}}});
  EXPECT_EQ(same["title_en"], "En");
  Json emptied = ok("project_update", {{"id", p["id"]}, {"patch", {{"title_en", ""}, {"genre", "悬疑"}}}});
  EXPECT_EQ(emptied["title_en"], "");
  EXPECT_EQ(emptied["genre"], "悬疑");
  EXPECT_EQ(fails("project_update", {{"id", "nope"}, {"patch", Json::object()}})["detail"], "project");
}

TEST_F(ProjectCommands, ArchiveOfAnUnknownProjectIsNotFound) {
  EXPECT_EQ(fails("project_archive", {{"id", "nope"}, {"archived", true}}),
            Json({{"code", "E_NOT_FOUND"}, {"detail", "project"}}));
  EXPECT_EQ(fails("project_get", {{"id", "nope"}})["detail"], "project");
}

TEST_F(ProjectCommands, CoverVideoPrefersLaterEpisodesAndSelectedTakes) {
  Json p = ok("project_create", {{"input", {{"title", "P"}}}});
  std::string pid = p["id"];
  sql_exec("INSERT INTO episode(id, project_id, no) VALUES ('e1','" + pid + "',1), ('e2','" + pid + "',2)");
  sql_exec(
      "INSERT INTO shot(id, episode_id, scene_no, shot_no, order_key, selected_take_id) VALUES "
      "('s1','e1',1,1,'000001',NULL), ('s2','e2',1,1,'000001','t-selected')");
  sql_exec("INSERT INTO gen_task(id, kind, target_type, target_id, request, created_at, updated_at) "
           "VALUES ('g','video','shot','s1','{}',0,0)");
  auto take = [&](const char* id, const char* shot, const char* path, int created) {
    sql_exec(std::string("INSERT INTO take(id, shot_id, task_id, file_path, created_at) VALUES ('") + id + "','" +
             shot + "','g','" + path + "'," + std::to_string(created) + ")");
  };
  // s2 already names t-selected, but no take row exists yet, so the result is null rather than an
  // error.
  EXPECT_TRUE(ok("project_cover_video", {{"projectId", pid}}).is_null());
  take("t-ep1", "s1", "p/ep1.mp4", 900);
  EXPECT_EQ(ok("project_cover_video", {{"projectId", pid}}), "p/ep1.mp4");
  take("t-selected", "s2", "p/selected.MP4", 100);
  take("t-newer", "s2", "p/newer.mp4", 200);
  take("t-picture", "s2", "p/newest.jpg", 300);
  // Episode 2 beats episode 1 although t-ep1 is newest at 900. Within s2 the selected take,
  // created at 100, beats t-newer at 200, and its upper-case extension still counts as video.
  EXPECT_EQ(ok("project_cover_video", {{"projectId", pid}}), "p/selected.MP4");
  EXPECT_TRUE(ok("project_cover_video", {{"projectId", "unknown"}}).is_null());
}

}  // namespace
}  // namespace vistora
