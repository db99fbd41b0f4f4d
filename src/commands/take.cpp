#include "commands/registry.hpp"
#include "db/rows.hpp"
#include "records/shot.hpp"

namespace vistora {

namespace {

Result<Json> take_list(App& app, const std::string& shot_id) {
  auto conn = TRY(app.state.pool->acquire());
  auto takes = TRY(query_all<Take>(*conn, "SELECT * FROM take WHERE shot_id = ? ORDER BY created_at DESC", shot_id));
  Json out = Json::array();
  for (const auto& take : takes) out.push_back(take.to_json());
  return out;
}

// No take given clears the selection. A take given must be one of this shot's:
// test and change are one statement.
Result<Json> take_select(App& app, const std::string& shot_id, const std::optional<std::string>& take_id) {
  auto conn = TRY(app.state.pool->acquire());
  int64_t changed = TRY(conn->run(
      "UPDATE shot SET selected_take_id=?1 WHERE id=?2 "
      "AND (?1 IS NULL OR EXISTS (SELECT 1 FROM take WHERE id=?1 AND shot_id=?2))",
      take_id, shot_id));
  if (changed == 0 && take_id && TRY(query_int(*conn, "SELECT COUNT(*) FROM shot WHERE id=?", shot_id)) > 0)
    return app_err_param("take " + *take_id + " is not a take of shot " + shot_id);
  return Json(nullptr);
}

}  // namespace

void register_take_commands(CommandTable& table) {
  table.add("take_list", {"shotId"}, take_list);
  table.add("take_select", {"shotId", "takeId"}, take_select);
}

}  // namespace vistora
