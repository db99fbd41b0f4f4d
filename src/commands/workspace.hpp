#pragma once
// How every command family reads the workspace: projects, an episode, a
// project's episodes and its assets with their head versions.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/pool.hpp"
#include "records/asset.hpp"
#include "records/episode.hpp"
#include "records/project.hpp"

namespace vistora {

// Projects with their episode and asset counts, read by `Project::from_row`;
// callers append their condition and order.
inline constexpr std::string_view kProjectWithCounts =
    "SELECT p.*, (SELECT COUNT(*) FROM episode e WHERE e.project_id = p.id) AS episode_count, "
    "(SELECT COUNT(*) FROM asset a WHERE a.project_id = p.id) AS asset_count FROM project p";

// The project with its episode and asset counts. E_NOT_FOUND "project" when the
// id names none; E_DB otherwise.
Result<Project> project_load(DbPool& pool, const std::string& id);

// The episode with its shot count. E_NOT_FOUND "episode" when the id names none;
// E_DB otherwise.
Result<Episode> episode_load(DbPool& pool, const std::string& id);

// Every episode of the project with its shot count, in number order; E_DB.
Result<std::vector<Episode>> project_episodes(DbPool& pool, const std::string& project_id);

// The project's assets with their head versions, oldest first; only those of
// `kind` when it is given. E_DB.
Result<std::vector<Asset>> project_assets(DbPool& pool, const std::string& project_id,
                                          const std::optional<std::string>& kind = std::nullopt);

}  // namespace vistora
