/*
 * Builds the JSON that starts a cloud job, sending each reference picture either as the web
 * address it already is or, through file_to_data_url, as base64 text, so a local file travels
 * inside the request itself.
 */
#include "queue/job_request.hpp"

#include <fstream>
#include <sstream>

#include "core/hashing.hpp"
#include "core/paths.hpp"
#include "services/settings.hpp"

namespace vistora {

std::optional<std::string> file_to_data_url(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) return std::nullopt;
  std::string ext = path.extension().string();
  std::string mime = ext == ".png" ? "image/png" : ext == ".webp" ? "image/webp" : "image/jpeg";
  return "data:" + mime + ";base64," + base64_encode(bytes.str());
}

std::optional<std::string> ref_to_data_url(const std::filesystem::path& media_dir, std::string_view ref) {
  // Tested before the resolver because a web address is no media path; the picture behind it is
  // not fetched here.
  if (ref.starts_with("http")) return std::string(ref);
  auto path = resolve_media_path(media_dir, ref);
  if (!path.ok()) return std::nullopt;
  return file_to_data_url(*path);
}

Json job_request_body(DbPool& pool, const std::filesystem::path& media_dir, const std::string& task_id,
                      const std::string& kind, const TaskRequest& request) {
  Json refs = Json::array();
  // A reference that yields nothing is left out and the rest keep their order: of three with the
  // second unreadable, the first and third are sent.
  for (const auto& ref : request.ref_paths)
    if (auto url = ref_to_data_url(media_dir, ref)) refs.push_back(std::move(*url));
  std::string resolution =
      request.resolution.empty() ? setting_get_or(pool, "resolution", "720p") : request.resolution;
  // Any kind but "image" takes the video model.
  std::string model = setting_get_or(pool, kind == "image" ? "model_image" : "model_video", "");
  return {{"client_task_id", task_id}, {"duration_s", request.duration_s}, {"first_frame", request.first_frame},
          {"kind", kind},              {"model", model},                   {"n", request.n},
          {"prompt", request.prompt},  {"quality", request.quality},       {"ratio", request.ratio},
          {"ref_images", refs},        {"resolution", resolution}};
}

}  // namespace vistora
