#pragma once
// Reading an asset with its head version, and appending versions, for every
// command that works on assets. A version is never changed once written; each
// change of content appends version head + 1 and moves the head to it.
#include <functional>
#include <string>
#include <string_view>

#include "app/app.hpp"
#include "core/json.hpp"
#include "records/asset.hpp"

namespace vistora {

// Assets joined with their head version and counted links to shots, read by
// `Asset::from_row`; callers append their condition and order. The inner join
// hides an asset whose head version row is missing.
inline constexpr std::string_view kAssetWithHead =
    "SELECT a.*, v.desc_prompt, v.persona_prompt, v.ref_images, v.variant, "
    "(SELECT COUNT(*) FROM shot_asset sa WHERE sa.asset_id = a.id) AS ref_count "
    "FROM asset a JOIN asset_version v ON v.asset_id = a.id AND v.version = a.head_version";

// The asset `id` with its head version's fields and the number of shots that
// pick it, read on `conn` (inside the caller's transaction, if any). Fails with
// E_NOT_FOUND "asset" when no asset has the id or its head version row is
// missing, else E_DB.
Result<Asset> asset_read(Conn& conn, const std::string& id);

// The same as `asset_read`, on a connection of its own taken from `pool`.
Result<Asset> asset_load(DbPool& pool, const std::string& id);

// Inserts `version` and makes it the head of its asset, setting the asset's
// `updated_at` to the version's `created_at`. Runs on the caller's transaction;
// E_DB when the number is taken or the asset is gone.
Status asset_append_version(Conn& conn, const AssetVersion& version);

// Turns the head's reference list (a JSON array) into the new one, or fails.
using RefListChange = std::function<Result<Json>(Json refs)>;

// In one write transaction: reads the asset's head, passes its reference list
// to `change` (a stored text that is not a JSON array counts as empty) and
// appends the result as the next version with `note`, copying the head's
// `desc_prompt`, `persona_prompt` and `variant`. Reading the head inside the
// transaction lets two changes of one asset at once both succeed, one after
// the other. Answers the asset reloaded after the commit. Fails with E_NOT_FOUND
// "asset", with the error of `change`, or E_DB; a failure writes nothing.
Result<Asset> asset_change_refs(App& app, const std::string& id, const RefListChange& change,
                                std::string_view note);

// Appends the next version of the asset carrying `refs` (a JSON array, stored
// whole) and `note`, as `asset_change_refs` does. The number of entries is not
// checked here: the limit belongs to the commands that add one.
Result<Asset> asset_new_ref_version(App& app, const std::string& id, Json refs, std::string_view note);

}  // namespace vistora
