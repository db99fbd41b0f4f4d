/*
 * Chooses the runtime lane for a command by searching a fixed, sorted list of names. A listed name
 * runs on the quick lane and any other on the blocking one, unknown names included. The dispatcher
 * asks for the lane as it spawns the command's task.
 */
#include "app/command_lanes.hpp"

#include <algorithm>
#include <array>

namespace vistora {

namespace {

// Sorted, for the binary search.
constexpr auto kQuick = std::to_array<std::string_view>({
    "asset_create",        "asset_delete",        "asset_delete_check", "asset_gen_candidates",
    "asset_gen_images",    "asset_gen_ref_images", "asset_get",          "asset_list",
    "asset_remove_ref_image", "asset_set_primary_ref", "asset_update",    "episode_create",
    "episode_delete",      "episode_get",         "episode_list",       "episode_update",
    "gen_library_list",    "gen_task_result",     "mcp_status",         "project_archive",
    "project_cover_video", "project_create",      "project_get",        "project_list",
    "project_update",      "shot_compose_prompt", "shot_create",        "shot_delete",
    "shot_list",           "shot_set_assets",     "shot_update",        "storage_root",
    "styles_list",         "take_list",           "take_select",        "task_cancel",
    "task_count",          "task_list",           "task_retry",         "task_stats",
});

}  // namespace

Lane command_lane(std::string_view command) {
  // Breaks the build when a name is added out of order; the binary search could otherwise miss a
  // listed command and silently send it to the blocking lane. A prefix sorts first, so
  // asset_delete stands before asset_delete_check.
  static_assert(std::is_sorted(kQuick.begin(), kQuick.end()));
  return std::binary_search(kQuick.begin(), kQuick.end(), command) ? Lane::Quick : Lane::Blocking;
}

}  // namespace vistora
