#pragma once
// A started app with a project, and short ways to add episodes, shots and takes
// for the timeline commands.
#include <string>

#include "support/app_fixture.hpp"

namespace vistora {

class EditFixture : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    project_id = ok("project_create", {{"input", {{"title", "剪辑"}}}})["id"];
    sql_exec("INSERT INTO gen_task(id, kind, target_type, target_id, request, status, created_at, updated_at) "
             "VALUES ('task','video','shot','x','{}','succeeded',0,0)");
  }

  std::string add_episode(int no) {
    std::string id = "ep" + std::to_string(no);
    sql_exec("INSERT INTO episode(id, project_id, no) VALUES ('" + id + "','" + project_id + "'," + std::to_string(no) +
             ")");
    return id;
  }
  // Shot `no` of `episode_id`; `dialogue_sql` is an SQL literal (or NULL).
  std::string add_shot(const std::string& episode_id, int no, const std::string& dialogue_sql = "NULL") {
    std::string id = episode_id + "-s" + std::to_string(no);
    sql_exec("INSERT INTO shot(id, episode_id, scene_no, shot_no, order_key, dialogue) VALUES ('" + id + "','" +
             episode_id + "',1," + std::to_string(no) + ",'" + std::to_string(no) + "'," + dialogue_sql + ")");
    return id;
  }
  // A take of `shot_id` stored at `file`; `duration_sql` is an SQL literal (or NULL).
  std::string add_take(const std::string& shot_id, const std::string& id, const std::string& file,
                       const std::string& duration_sql, int64_t created_at = 1) {
    sql_exec("INSERT INTO take(id, shot_id, task_id, file_path, duration_s, created_at) VALUES ('" + id + "','" +
             shot_id + "','task','" + file + "'," + duration_sql + "," + std::to_string(created_at) + ")");
    return id;
  }
  void select_take(const std::string& shot_id, const std::string& take_id) {
    sql_exec("UPDATE shot SET selected_take_id='" + take_id + "' WHERE id='" + shot_id + "'");
  }

  // Shot `no` of `episode_id` with one take, selected.
  std::string shot_with_take(const std::string& episode_id, int no, const std::string& take_id, const std::string& file,
                             const std::string& duration_sql) {
    std::string shot = add_shot(episode_id, no);
    select_take(shot, add_take(shot, take_id, file, duration_sql));
    return shot;
  }

  Json timeline() { return ok("edit_get", {{"projectId", project_id}}); }
  void save(const Json& clips, const Json& tracks) {
    EXPECT_EQ(ok("edit_save", {{"projectId", project_id}, {"clips", clips}, {"tracks", tracks}}), Json(nullptr));
  }

  std::string project_id;
};

}  // namespace vistora
