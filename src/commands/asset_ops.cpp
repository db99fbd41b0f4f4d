/*
 * Reads assets with their head version and appends new versions. A change of references runs the
 * read, the caller's change, the insert and the head update in one write transaction, then reads
 * the asset again after the commit.
 */
#include "commands/asset_ops.hpp"

#include "db/rows.hpp"
#include "records/column_json.hpp"

namespace vistora {

Result<Asset> asset_read(Conn& conn, const std::string& id) {
  auto found = TRY(query_opt<Asset>(conn, std::string(kAssetWithHead) + " WHERE a.id = ?", id));
  if (!found) return app_err_not_found("asset");
  return std::move(*found);
}

Result<Asset> asset_load(DbPool& pool, const std::string& id) {
  auto conn = TRY(pool.acquire());
  return asset_read(*conn, id);
}

Status asset_append_version(Conn& conn, const AssetVersion& v) {
  TRY(conn.run(
      "INSERT INTO asset_version (asset_id, version, desc_prompt, persona_prompt, ref_images, variant, note, "
      "created_at) VALUES (?,?,?,?,?,?,?,?)",
      v.asset_id, v.version, v.desc_prompt, v.persona_prompt, v.ref_images, v.variant, v.note, v.created_at));
  // Moves the head only after the version row exists. The caller's transaction ties both
  // statements together; without it, a failure here would leave a row that the head does not point
  // at.
  TRY(conn.run("UPDATE asset SET head_version = ?, updated_at = ? WHERE id = ?", v.version, v.created_at,
               v.asset_id));
  return {};
}

Result<Asset> asset_change_refs(App& app, const std::string& id, const RefListChange& change,
                                std::string_view note) {
  auto conn = TRY(app.state.pool->acquire());
  {
    auto tx = TRY(WriteTx::begin(*conn));
    Asset head = TRY(asset_read(*conn, id));
    Json refs = TRY(change(stored_ref_list(head.ref_images)));
    // With a head version of 3 this writes version 4 and moves the head to 4. An error from here
    // on returns before the commit.
    TRY(asset_append_version(*conn, {.asset_id = id,
                                     .version = head.head_version + 1,
                                     .desc_prompt = head.desc_prompt,
                                     .persona_prompt = head.persona_prompt,
                                     .ref_images = json_column_text(refs),
                                     .variant = head.variant,
                                     .note = std::string(note),
                                     .created_at = app.clock->now_ms()}));
    TRY(tx.commit());
  }
  return asset_read(*conn, id);
}

Result<Asset> asset_new_ref_version(App& app, const std::string& id, Json refs, std::string_view note) {
  // Ignores the old list. Moving `refs` out works because the change is called once, before this
  // function returns.
  return asset_change_refs(app, id, [&refs](Json) -> Result<Json> { return std::move(refs); }, note);
}

}  // namespace vistora
