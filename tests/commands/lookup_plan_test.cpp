// The commands whose work grows with a project's rows look each row's
// neighbours up through an index: no statement reads a whole table once per row.
#include <gtest/gtest.h>

#include "commands/registry.hpp"
#include "core/ids.hpp"
#include "records/task.hpp"
#include "support/app_fixture.hpp"
#include "support/statement_log.hpp"

namespace vistora {
namespace {

namespace fs = std::filesystem;

class PerRowLookups : public AppFixture {
 protected:
  // A project of two assets and one episode of three shots, each shot picking
  // both assets and holding a take with a thumbnail from a task of its own.
  void SetUp() override {
    AppFixture::SetUp();
    project = ok("project_create", {{"input", {{"title", "雨夜"}}}})["id"];
    std::vector<std::string> assets;
    for (const char* name : {"林", "街"})
      assets.push_back(ok("asset_create", {{"input",
                                            {{"project_id", project},
                                             {"kind", "character"},
                                             {"name", name},
                                             {"desc_prompt", "短发"}}}})["id"]);
    std::string episode = ok("episode_create", {{"projectId", project}})["id"];
    for (int i = 0; i < 3; ++i) {
      std::string shot = ok("shot_create", {{"episodeId", episode}})["id"];
      std::string n = std::to_string(i), task = new_id(), take = new_id();
      for (const auto& asset : assets)
        sql_exec("INSERT INTO shot_asset VALUES ('" + shot + "','" + asset + "',1,NULL)");
      TaskRequest request;
      request.project_id = project;
      request.shot_id = shot;
      sql_exec("INSERT INTO gen_task (id, kind, target_type, target_id, request, status, created_at, updated_at) "
               "VALUES ('" + task + "','video','shot','" + shot + "','" + json_dump(request.to_json()) +
               "','succeeded'," + n + "," + n + ")");
      sql_exec("INSERT INTO take (id, shot_id, task_id, file_path, thumb_path, created_at) VALUES ('" + take +
               "','" + shot + "','" + task + "','" + project + "/takes/" + take + ".mp4','thumbs/" + take +
               ".jpg'," + n + ")");
    }
    log.take();
  }

  // Every statement the last commands ran whose plan reads a whole table in a loop.
  std::vector<std::string> scans_since_last_look() {
    auto runs = log.take();
    auto conn = app->state.pool->acquire();
    EXPECT_TRUE(conn.ok());
    std::vector<std::string> out;
    for (const auto& [sql, count] : runs)
      for (const auto& line : scans_in_loops(**conn, sql, count > 1)) out.push_back(line + " in: " + sql);
    log.take();
    return out;
  }

  StatementLog log;  // made before the application opens its first connection
  std::string project;
};

TEST_F(PerRowLookups, ListingShotsAndAssets) {
  std::string episode = sql_text("SELECT id FROM episode");
  EXPECT_EQ(ok("shot_list", {{"episodeId", episode}}).size(), 3u);
  EXPECT_EQ(scans_since_last_look(), std::vector<std::string>());

  Json assets = ok("asset_list", {{"projectId", project}});
  ASSERT_EQ(assets.size(), 2u);
  EXPECT_EQ(assets[0]["ref_count"], 3);
  EXPECT_EQ(scans_since_last_look(), std::vector<std::string>());
}

TEST_F(PerRowLookups, ExportingAndImportingAPackage) {
  fs::path package = dir.path() / "p.vspkg";
  ok("project_export_package", {{"projectId", project}, {"destFile", package.string()}});
  EXPECT_EQ(scans_since_last_look(), std::vector<std::string>());

  ok("project_import_package", {{"srcFile", package.string()}});
  EXPECT_EQ(scans_since_last_look(), std::vector<std::string>());

  // A fresh import, into a data folder of its own.
  TempDir elsewhere;
  auto there = setup({.data_dir = elsewhere.path() / "data", .events = events, .tokens = tokens});
  ASSERT_TRUE(there.ok()) << there.error();
  Dispatcher calls(*there, all_commands());
  log.take();
  EXPECT_EQ(calls.call("project_import_package", {{"srcFile", package.string()}}).kind, Reply::Kind::Value);
  EXPECT_EQ(scans_since_last_look(), std::vector<std::string>());
}

}  // namespace
}  // namespace vistora
