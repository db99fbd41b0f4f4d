#pragma once
// The body of a new cloud generation job, built from a task's request snapshot.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "db/pool.hpp"
#include "records/task.hpp"

namespace vistora {

// "data:<mime>;base64,<bytes>" of a picture file; the mime type follows the
// extension ("png", "webp", else JPEG). Nothing when the file cannot be read.
std::optional<std::string> file_to_data_url(const std::filesystem::path& path);

// A reference picture as the cloud takes it: an "http…" URL unchanged, else a
// media-folder path read into a data URL. Nothing for a path that cannot be
// read or would lead outside the media folder.
std::optional<std::string> ref_to_data_url(const std::filesystem::path& media_dir, std::string_view ref);

// The eleven members of the job request, keys in ascending order. The model and,
// when the snapshot has none, the resolution come from the settings.
Json job_request_body(DbPool& pool, const std::filesystem::path& media_dir, const std::string& task_id,
                      const std::string& kind, const TaskRequest& request);

}  // namespace vistora
