#include <algorithm>
#include <array>

#include "commands/asset_ops.hpp"
#include "commands/registry.hpp"
#include "commands/workspace.hpp"
#include "core/ids.hpp"
#include "core/text.hpp"
#include "db/rows.hpp"
#include "records/column_json.hpp"

namespace vistora {

namespace {

constexpr std::array<std::string_view, 4> kAssetKinds = {"character", "scene", "prop", "voice"};

constexpr std::string_view kCountLinks = "SELECT COUNT(*) FROM shot_asset WHERE asset_id = ?";

std::optional<std::string> column_text(const std::optional<Json>& value) {
  if (!value) return std::nullopt;
  return json_column_text(*value);
}

// Only these fields make a version; name, English name and extra live on the
// asset row and are changed in place.
bool changes_version(const AssetUpdate& patch) {
  return patch.desc_prompt || patch.persona_prompt || patch.ref_images || patch.variant;
}

Result<Json> asset_list(App& app, const std::string& project_id, const std::optional<std::string>& kind) {
  auto assets = TRY(project_assets(*app.state.pool, project_id, kind));
  Json out = Json::array();
  for (const auto& a : assets) out.push_back(a.to_json());
  return out;
}

Result<AssetDetail> asset_get(App& app, const std::string& id) {
  auto conn = TRY(app.state.pool->acquire());
  Asset asset = TRY(asset_read(*conn, id));
  auto versions = TRY(query_all<AssetVersion>(
      *conn, "SELECT * FROM asset_version WHERE asset_id = ? ORDER BY version DESC", id));
  return AssetDetail{std::move(asset), std::move(versions)};
}

Result<Asset> asset_create(App& app, const AssetCreate& input) {
  if (std::find(kAssetKinds.begin(), kAssetKinds.end(), input.kind) == kAssetKinds.end())
    return app_err_param("kind must be character|scene|prop|voice");
  std::string name = trim_ws(input.name);
  if (name.empty()) return app_err_param("name is required");
  std::string id = new_id();
  int64_t now = app.clock->now_ms();
  auto conn = TRY(app.state.pool->acquire());
  {
    auto tx = TRY(WriteTx::begin(*conn));
    TRY(conn->run(
        "INSERT INTO asset (id, project_id, kind, name, name_en, head_version, extra, created_at, updated_at) "
        "VALUES (?,?,?,?,?,1,?,?,?)",
        id, input.project_id, input.kind, name, input.name_en, column_text(input.extra), now, now));
    TRY(conn->run(
        "INSERT INTO asset_version (asset_id, version, desc_prompt, persona_prompt, ref_images, variant, note, "
        "created_at) VALUES (?,1,?,?,?,?,?,?)",
        id, input.desc_prompt, input.persona_prompt, column_text(input.ref_images).value_or("[]"),
        column_text(input.variant), input.note, now));
    TRY(tx.commit());
  }
  return asset_read(*conn, id);
}

Result<Asset> asset_update(App& app, const std::string& id, const AssetUpdate& patch) {
  // A list sent as JSON text would be stored as a quoted string, which reads as
  // no references at all: the head version would silently lose every picture.
  if (patch.ref_images && !patch.ref_images->is_array()) return app_err_param("ref_images must be an array");
  auto conn = TRY(app.state.pool->acquire());
  {
    // The head is read inside the transaction, so a change made at the same
    // moment is built upon rather than refused for a taken version number.
    auto tx = TRY(WriteTx::begin(*conn));
    Asset head = TRY(asset_read(*conn, id));
    int64_t now = app.clock->now_ms();
    if (changes_version(patch)) {
      TRY(asset_append_version(
          *conn, {.asset_id = id,
                  .version = head.head_version + 1,
                  .desc_prompt = patch.desc_prompt.value_or(head.desc_prompt),
                  .persona_prompt = patch.persona_prompt ? patch.persona_prompt : head.persona_prompt,
                  .ref_images = column_text(patch.ref_images).value_or(head.ref_images),
                  .variant = patch.variant ? column_text(patch.variant) : head.variant,
                  .note = patch.note,
                  .created_at = now}));
    }
    TRY(conn->run(
        "UPDATE asset SET name = COALESCE(?, name), name_en = COALESCE(?, name_en), extra = COALESCE(?, extra), "
        "updated_at = ? WHERE id = ?",
        patch.name, patch.name_en, column_text(patch.extra), now, id));
    TRY(tx.commit());
  }
  return asset_read(*conn, id);
}

Result<AssetDeleteCheck> asset_delete_check(App& app, const std::string& id) {
  auto conn = TRY(app.state.pool->acquire());
  int64_t links = TRY(query_int(*conn, kCountLinks, id));
  return AssetDeleteCheck{.ref_count = links, .deletable = links == 0};
}

Result<Json> asset_delete(App& app, const std::string& id) {
  auto conn = TRY(app.state.pool->acquire());
  // Counting inside the deleting transaction keeps a shot from picking the
  // asset between the check and the deletion.
  auto tx = TRY(WriteTx::begin(*conn));
  int64_t links = TRY(query_int(*conn, kCountLinks, id));
  // The detail is the bare count: the page reads it as the number it shows.
  if (links > 0) return app_err(code::ASSET_IN_USE, std::to_string(links));
  // Versions first: they reference the asset.
  TRY(conn->run("DELETE FROM asset_version WHERE asset_id = ?", id));
  TRY(conn->run("DELETE FROM asset WHERE id = ?", id));
  TRY(tx.commit());
  return Json(nullptr);
}

}  // namespace

void register_asset_commands(CommandTable& table) {
  table.add("asset_list", {"projectId", "kind"}, asset_list);
  table.add("asset_get", {"id"}, asset_get);
  table.add("asset_create", {"input"}, asset_create);
  table.add("asset_update", {"id", "patch"}, asset_update);
  table.add("asset_delete_check", {"id"}, asset_delete_check);
  table.add("asset_delete", {"id"}, asset_delete);
}

}  // namespace vistora
