/*
 * Checks the row types that carry whole table rows for a package, and the two joined row types
 * used for exports. One small project is inserted before each test, with an asset, an episode, two
 * shots, a task and two takes that refer to each other. The tests read single rows from it and
 * check that stored texts arrive unchanged, that nulls become absent values and that wrong storage
 * is refused.
 */
#include "records/package_rows.hpp"

#include <gtest/gtest.h>

#include "records/row_db.hpp"

namespace vistora {
namespace {

class RecordsPackageRows : public RowDbTest {
 protected:
  void SetUp() override {
    RowDbTest::SetUp();
    // The order of the statements matters. A take names its shot and a shot names its selected
    // take, so s2 goes in without a selection, k2 follows, and the UPDATE closes the circle. The
    // JSON texts have odd spacing on purpose: a read that parsed and rewrote them would lose it,
    // and the comparisons below would fail.
    exec("INSERT INTO project (id, title, genre, media_root, created_at, updated_at) "
         "VALUES ('p1', 't', '悬疑,爱情', 'p1', 1, 2);"
         "INSERT INTO asset (id, project_id, kind, name, extra, created_at, updated_at) "
         "VALUES ('a1', 'p1', 'prop', '伞', '{ \"color\": \"red\" }', 3, 4);"
         "INSERT INTO asset_version (asset_id, version, desc_prompt, ref_images, created_at) "
         "VALUES ('a1', 1, 'd', '[ {\"view\":null, \"path\":\"x\"} ]', 5);"
         "INSERT INTO episode (id, project_id, no, script) VALUES ('e1', 'p1', 1, 'script');"
         "INSERT INTO shot (id, episode_id, scene_no, shot_no, order_key, dialogue) "
         "VALUES ('s1', 'e1', 1, 1, '000001', NULL), ('s2', 'e1', 1, 2, '000002', '走吧');"
         "INSERT INTO shot_asset (shot_id, asset_id, asset_version, variant_key) VALUES ('s1', 'a1', 1, 'rain');"
         "INSERT INTO gen_task (id, kind, target_type, target_id, request, created_at, updated_at) "
         "VALUES ('t1', 'image', 'asset', 'a1', '{ \"project_id\" : \"p1\",\"prompt\":\"p\" }', 6, 7);"
         "INSERT INTO take (id, shot_id, task_id, file_path, created_at) VALUES ('k1', NULL, 't1', 'p1/k1.png', 8);"
         "INSERT INTO take (id, shot_id, task_id, file_path, created_at) VALUES ('k2', 's2', 't1', 'p1/k2.mp4', 9);"
         "UPDATE shot SET selected_take_id = 'k2' WHERE id = 's2';");
  }
};

TEST_F(RecordsPackageRows, WholeRowsAreCarriedAsStored) {
  auto project = first_row<PkProject>("SELECT * FROM project");
  ASSERT_TRUE(project.ok()) << project.error().detail;
  // The genres stay one comma-separated text and are not split into a list.
  EXPECT_EQ(*project->genre, "悬疑,爱情");
  EXPECT_FALSE(project->title_en);
  auto asset = first_row<PkAsset>("SELECT * FROM asset");
  ASSERT_TRUE(asset.ok()) << asset.error().detail;
  // The blanks inside the braces are still there, so the column was copied as text.
  EXPECT_EQ(*asset->extra, R"({ "color": "red" })");
  auto version = first_row<PkAssetVersion>("SELECT * FROM asset_version");
  ASSERT_TRUE(version.ok()) << version.error().detail;
  EXPECT_EQ(version->ref_images, R"([ {"view":null, "path":"x"} ])");
  auto task = first_row<PkTask>("SELECT * FROM gen_task");
  ASSERT_TRUE(task.ok()) << task.error().detail;
  EXPECT_EQ(task->request, R"({ "project_id" : "p1","prompt":"p" })");
  // A cost that was never stored is absent, which is different from a cost of 0.
  EXPECT_FALSE(task->cost_credits);
  // The insert names no provider, so this value comes from the column default.
  EXPECT_EQ(task->provider, "jimeng");
  auto episode = first_row<PkEpisode>("SELECT * FROM episode");
  ASSERT_TRUE(episode.ok()) << episode.error().detail;
  EXPECT_EQ(*episode->script, "script");
  auto pick = first_row<PkShotAsset>("SELECT * FROM shot_asset");
  ASSERT_TRUE(pick.ok()) << pick.error().detail;
  EXPECT_EQ(*pick->variant_key, "rain");
  auto shot = first_row<PkShot>("SELECT * FROM shot WHERE id = 's2'");
  ASSERT_TRUE(shot.ok()) << shot.error().detail;
  EXPECT_EQ(*shot->selected_take_id, "k2");
}

// Take k1 was made for the asset by task t1 and has a NULL shot_id, so code that handles takes
// cannot count on a shot.
TEST_F(RecordsPackageRows, AssetPictureTakeHasNoShot) {
  auto take = first_row<PkTake>("SELECT * FROM take WHERE id = 'k1'");
  ASSERT_TRUE(take.ok()) << take.error().detail;
  EXPECT_FALSE(take->shot_id);
  EXPECT_FALSE(take->thumb_path || take->duration_s || take->sha256);
}

TEST_F(RecordsPackageRows, CostReadsAbsentNotZeroAndRefusesText) {
  exec("UPDATE gen_task SET cost_credits = 12");
  auto task = first_row<PkTask>("SELECT * FROM gen_task");
  ASSERT_TRUE(task.ok());
  EXPECT_EQ(*task->cost_credits, 12);
  // SQLite keeps a text it cannot turn into a number, even in a numeric column, so such a row can
  // exist. The read reports it as a DB error instead of taking it as 0 or absent.
  exec("UPDATE gen_task SET cost_credits = 'twelve'");
  task = first_row<PkTask>("SELECT * FROM gen_task");
  ASSERT_FALSE(task.ok());
  EXPECT_EQ(task.error().code, code::DB);
  // The status column is not in this query, and a whole-row type does not fill the gap with a
  // default.
  auto missing = first_row<PkEpisode>("SELECT id, project_id, no, title, logline, script, recap FROM episode");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().code, code::DB);
}

TEST_F(RecordsPackageRows, ExportRowsOfShotsWithAndWithoutSelectedTakes) {
  // The LEFT JOIN keeps shots without a selected take. For s1 nothing matches, so file_path is
  // null and the row still arrives; an inner join would drop the shot from the export.
  constexpr const char* kShotExport =
      "SELECT s.scene_no, s.shot_no, s.duration_s, s.dialogue, t.file_path FROM shot s "
      "LEFT JOIN take t ON t.id = s.selected_take_id WHERE s.id = ";
  auto bare = first_row<ShotExportRow>(std::string(kShotExport) + "'s1'");
  ASSERT_TRUE(bare.ok()) << bare.error().detail;
  EXPECT_FALSE(bare->dialogue);
  EXPECT_FALSE(bare->file_path);
  auto selected = first_row<ShotExportRow>(std::string(kShotExport) + "'s2'");
  ASSERT_TRUE(selected.ok());
  EXPECT_EQ(*selected->dialogue, "走吧");
  EXPECT_EQ(*selected->file_path, "p1/k2.mp4");
  // No duration was inserted, so 10 is the column default.
  EXPECT_EQ(selected->duration_s, 10);

  // Both tables have an id column, so the aliases take_id and shot_id are needed to tell them
  // apart. The inner join leaves out s1, which has no selection, so the first row is s2 although
  // s1 sorts before it.
  auto take = first_row<TakeExportRow>(
      "SELECT s.scene_no, s.shot_no, t.id AS take_id, s.id AS shot_id, t.file_path, t.created_at "
      "FROM shot s JOIN take t ON t.id = s.selected_take_id ORDER BY s.order_key");
  ASSERT_TRUE(take.ok()) << take.error().detail;
  EXPECT_EQ(take->shot_id, "s2");
  EXPECT_EQ(take->take_id, "k2");
  EXPECT_EQ(take->shot_no, 2);
  EXPECT_EQ(take->created_at, 9);
}

}  // namespace
}  // namespace vistora
