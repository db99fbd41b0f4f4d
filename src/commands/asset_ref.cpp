#include "cloud/app_cloud.hpp"
#include "cloud/transfer.hpp"
#include "commands/asset_ops.hpp"
#include "commands/registry.hpp"
#include "core/paths.hpp"
#include "db/rows.hpp"
#include "records/column_json.hpp"
#include "records/shot.hpp"

namespace vistora {

namespace {

// Adds one entry as the next version. The limit is checked on the head read
// inside the version's transaction, so two adds at once cannot pass nine.
Result<Asset> asset_add_ref(App& app, const std::string& asset_id, const std::string& path,
                            const std::string& sha256, const std::optional<std::string>& view) {
  return asset_change_refs(
      app, asset_id, [&](Json refs) { return ref_list_add(std::move(refs), path, sha256, view); },
      "add ref image");
}

// Refuses a full list before a picture is uploaded for it: the same add, tried
// on the head as it stands. The add itself checks again when it writes.
Status ensure_room_for_ref(DbPool& pool, const std::string& asset_id) {
  Asset asset = TRY(asset_load(pool, asset_id));
  TRY(ref_list_add(stored_ref_list(asset.ref_images), "", "", std::nullopt));
  return {};
}

Result<Asset> asset_add_ref_image_data(App& app, const std::string& asset_id, const std::string& data_base64,
                                       const std::optional<std::string>& filename,
                                       const std::optional<std::string>& view) {
  TRY(ensure_room_for_ref(*app.state.pool, asset_id));
  std::string url = TRY(cloud_upload(app_cloud_client(app), filename.value_or("image.png"), data_base64));
  return asset_add_ref(app, asset_id, url, "", view);
}

Result<Asset> asset_upload_ref_image(App& app, const std::string& asset_id, const std::string& file_path,
                                     const std::optional<std::string>& view) {
  fs::path file = TRY(local_path(file_path));
  TRY(ensure_room_for_ref(*app.state.pool, asset_id));
  std::string url = TRY(cloud_upload_file(app_cloud_client(app), file));
  return asset_add_ref(app, asset_id, url, "", view);
}

// Only a picture take (one an image task made) can serve as a reference
// picture; a video sent as one would reach the cloud as a broken image.
Result<Asset> asset_add_ref_from_take(App& app, const std::string& asset_id, const std::string& take_id,
                                      const std::optional<std::string>& view) {
  std::optional<Take> take;
  {
    auto conn = TRY(app.state.pool->acquire());
    take = TRY(query_opt<Take>(*conn, "SELECT * FROM take WHERE id = ?", take_id));
    if (take &&
        TRY(query_int(*conn, "SELECT COUNT(*) FROM gen_task WHERE id = ? AND kind = 'image'", take->task_id)) == 0)
      return app_err_param("take " + take_id + " is not a picture");
  }
  if (!take) return app_err_not_found("take");
  return asset_add_ref(app, asset_id, take->file_path, take->sha256.value_or(""), view);
}

Result<Asset> asset_set_primary_ref(App& app, const std::string& asset_id, const std::string& path) {
  return asset_change_refs(
      app, asset_id, [&](Json refs) -> Result<Json> { return ref_list_set_primary(std::move(refs), path); },
      "set primary ref");
}

Result<Asset> asset_remove_ref_image(App& app, const std::string& asset_id, const std::string& path) {
  return asset_change_refs(
      app, asset_id, [&](Json refs) -> Result<Json> { return ref_list_remove(std::move(refs), path); },
      "remove ref image");
}

}  // namespace

void register_asset_ref_commands(CommandTable& table) {
  table.add("asset_add_ref_image_data", {"assetId", "dataBase64", "filename", "view"}, asset_add_ref_image_data);
  table.add("asset_upload_ref_image", {"assetId", "filePath", "view"}, asset_upload_ref_image);
  table.add("asset_add_ref_from_take", {"assetId", "takeId", "view"}, asset_add_ref_from_take);
  table.add("asset_set_primary_ref", {"assetId", "path"}, asset_set_primary_ref);
  table.add("asset_remove_ref_image", {"assetId", "path"}, asset_remove_ref_image);
}

}  // namespace vistora
