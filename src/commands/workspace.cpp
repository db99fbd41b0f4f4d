/*
 * Reads projects, episodes and assets for the other commands, each call on a connection acquired
 * for it. The two single-row loaders turn an empty result into a not-found error; the two list
 * readers do not check the project, so an unknown id gives an empty list.
 */
#include "commands/workspace.hpp"

#include "commands/asset_ops.hpp"
#include "db/rows.hpp"

namespace vistora {

namespace {

// A subquery rather than a join, so an episode without shots stays in the result with count 0.
constexpr std::string_view kEpisodeWithCount =
    "SELECT e.*, (SELECT COUNT(*) FROM shot s WHERE s.episode_id = e.id) AS shot_count FROM episode e";

}  // namespace

Result<Project> project_load(DbPool& pool, const std::string& id) {
  auto conn = TRY(pool.acquire());
  auto found = TRY(query_opt<Project>(*conn, std::string(kProjectWithCounts) + " WHERE p.id = ?", id));
  if (!found) return app_err_not_found("project");
  return std::move(*found);
}

Result<Episode> episode_load(DbPool& pool, const std::string& id) {
  auto conn = TRY(pool.acquire());
  auto found = TRY(query_opt<Episode>(*conn, std::string(kEpisodeWithCount) + " WHERE e.id = ?", id));
  if (!found) return app_err_not_found("episode");
  return std::move(*found);
}

Result<std::vector<Episode>> project_episodes(DbPool& pool, const std::string& project_id) {
  auto conn = TRY(pool.acquire());
  return query_all<Episode>(*conn, std::string(kEpisodeWithCount) + " WHERE e.project_id = ? ORDER BY e.no",
                            project_id);
}

Result<std::vector<Asset>> project_assets(DbPool& pool, const std::string& project_id,
                                          const std::optional<std::string>& kind) {
  std::string sql = std::string(kAssetWithHead) + " WHERE a.project_id = ?";
  if (kind) sql += " AND a.kind = ?";
  sql += " ORDER BY a.created_at";
  auto conn = TRY(pool.acquire());
  // The same test on `kind` as above, so the number of bound values matches the placeholders in
  // `sql`.
  return kind ? query_all<Asset>(*conn, sql, project_id, *kind) : query_all<Asset>(*conn, sql, project_id);
}

}  // namespace vistora
