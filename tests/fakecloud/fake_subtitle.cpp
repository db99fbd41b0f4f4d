// Speech recognition of fakecloud: the audio is one it stored from an upload;
// the cues are made from its length, one numbered line per two seconds (none
// when the length cannot be read). Tests script other cues through FakeCloud.
#include <fstream>

#include "core/temp_folder.hpp"
#include "fakecloud/fake_service.hpp"
#include "services/media_probe.hpp"
#include "services/media_tool.hpp"

namespace fakecloud {

namespace {

constexpr int64_t kCueMs = 2000;

// The length of `audio` in milliseconds as the media tool reads it; 0 when unknown.
int64_t audio_length_ms(const std::string& audio) {
  auto folder = vistora::TempFolder::create("fakecloud_asr_");
  if (!folder.ok()) return 0;
  std::filesystem::path file = folder->path() / "audio.mp3";
  std::ofstream(file, std::ios::binary) << audio;
  auto probe = vistora::MediaTool().run({"-i", file.string()}, "");
  if (!probe.ok()) return 0;
  return static_cast<int64_t>(vistora::round_to_ms(vistora::parse_media_duration(probe->err)) * 1000);
}

}  // namespace

std::optional<std::string> FakeService::stored_file(const std::string& url) {
  std::string prefix = base_url_ + "/files/";
  if (!url.starts_with(prefix)) return std::nullopt;
  std::lock_guard lock(mu_);
  auto it = files_.find(url.substr(prefix.size()));
  if (it == files_.end()) return std::nullopt;
  return it->second.bytes;
}

ServiceAnswer FakeService::recognize_speech(const Json& body) {
  const Json* url = body.is_object() && body.contains("audio_url") ? &body["audio_url"] : nullptr;
  auto audio = url && url->is_string() ? stored_file(url->get<std::string>()) : std::nullopt;
  if (!audio) {
    Json err{{"code", "E_PARAM"}, {"message", "audio_url is not an uploaded file"}};
    return {400, vistora::json_dump(err)};
  }
  int64_t length = audio_length_ms(*audio);
  Json cues = Json::array();
  for (int64_t start = 0, n = 1; start < length; start += kCueMs, ++n)
    cues.push_back({{"start_ms", start}, {"end_ms", std::min(start + kCueMs, length)}, {"text", "第" + std::to_string(n) + "句台词。"}});
  return {200, vistora::json_dump(Json{{"cues", cues}})};
}

}  // namespace fakecloud
