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

// No take given clears the selection. The id is not checked against the shot's
// takes: the selection is the user's to make.
Result<Json> take_select(App& app, const std::string& shot_id, const std::optional<std::string>& take_id) {
  auto conn = TRY(app.state.pool->acquire());
  TRY(conn->run("UPDATE shot SET selected_take_id=? WHERE id=?", take_id, shot_id));
  return Json(nullptr);
}

}  // namespace

void register_take_commands(CommandTable& table) {
  table.add("take_list", {"shotId"}, take_list);
  table.add("take_select", {"shotId", "takeId"}, take_select);
}

}  // namespace vistora
