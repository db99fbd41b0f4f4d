#include <filesystem>

#include "cloud/app_cloud.hpp"
#include "cloud/cloud_send.hpp"
#include "commands/registry.hpp"
#include "db/rows.hpp"
#include "core/hashing.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "services/media_store.hpp"

namespace vistora {

namespace {

// A project's folder is one plain name directly under the media folder; a name
// of dots alone is refused too, since Windows drops trailing dots.
bool is_project_folder(std::string_view project_id) {
  return is_plain_name(project_id) && project_id.find_first_not_of('.') != std::string_view::npos;
}

// The lower-cased text after the last dot of the file name of `path`; "wav"
// when the name has no dot or only a leading one.
std::string recording_format(const std::filesystem::path& path) {
  std::string name = path.filename().string();
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return "wav";
  return ascii_lower(name.substr(dot + 1));
}

Json member_or_null(const Json& reply, const char* key) {
  return reply.is_object() && reply.contains(key) ? reply.at(key) : Json(nullptr);
}

Result<Json> voice_list(App& app) { return cloud_request_authed(app_cloud_client(app), "GET", "/v1/ai/voices"); }

Result<Json> voice_clone_status(App& app, const std::string& speaker_id) {
  return cloud_request_authed(app_cloud_client(app), "GET",
                              "/v1/ai/voice/clone/status?speaker_id=" + percent_encode_component(speaker_id));
}

// Synthesises `text` and stores the audio as "<projectId>/voices/<uuid>.mp3";
// nothing is sent for a project id that is no plain folder name or names no
// project (E_PARAM), nothing
// stored when the reply carries no readable audio.
Result<Json> voice_tts(App& app, const std::string& project_id, const std::string& text,
                       const std::string& voice_type, std::optional<double> speed_ratio,
                       std::optional<std::string> emotion) {
  if (!is_project_folder(project_id)) return app_err_param("projectId is not a folder name: " + project_id);
  {
    auto conn = TRY(app.state.pool->acquire());
    if (TRY(query_int(*conn, "SELECT COUNT(*) FROM project WHERE id = ?", project_id)) == 0)
      return app_err_param("unknown project " + project_id);
  }
  Json body = {{"text", text},
               {"voice_type", voice_type},
               {"speed_ratio", speed_ratio.value_or(1.0)},
               {"emotion", emotion.value_or("")}};
  Json reply = TRY(cloud_request_authed(app_cloud_client(app), "POST", "/v1/ai/tts", body));
  Json audio = member_or_null(reply, "audio_base64");
  if (!audio.is_string()) return app_err(code::SERVER, "no audio");
  auto bytes = base64_decode(audio.get_ref<const std::string&>());
  if (!bytes) return app_err(code::SERVER, "bad audio");
  auto stored = TRY(media_store_bytes(app.state.media_dir, project_id + "/voices", "mp3", *bytes));
  return Json{{"chars", member_or_null(reply, "chars")},
              {"credits", member_or_null(reply, "credits")},
              {"path", stored.rel_path}};
}

// Sends the recording at `file_path` to be cloned as `name`. The Base64 text is
// made while the request goes out, so a long recording never sits in memory.
Result<Json> voice_clone(App& app, const std::string& name, const std::string& file_path) {
  // The body's keys in byte order, as every assembled body: audio_base64, audio_format, name.
  std::string suffix = "\",\"audio_format\":" + json_dump(Json(recording_format(file_path))) +
                       ",\"name\":" + json_dump(Json(name)) + "}";
  auto body = TRY(Base64FileBody::open(TRY(local_path(file_path)), "{\"audio_base64\":\"", std::move(suffix)));
  return cloud_request_authed_body(app_cloud_client(app), "POST", "/v1/ai/voice/clone", body.get());
}

}  // namespace

void register_voice_commands(CommandTable& table) {
  table.add("voice_list", voice_list);
  table.add("voice_tts", {"projectId", "text", "voiceType", "speedRatio", "emotion"}, voice_tts);
  table.add("voice_clone", {"name", "filePath"}, voice_clone);
  table.add("voice_clone_status", {"speakerId"}, voice_clone_status);
}

}  // namespace vistora
