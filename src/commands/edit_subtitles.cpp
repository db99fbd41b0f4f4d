#include <algorithm>
#include <optional>
#include <unordered_map>

#include "cloud/app_cloud.hpp"
#include "cloud/transfer.hpp"
#include "commands/registry.hpp"
#include "core/paths.hpp"
#include "core/file_writes.hpp"
#include "core/text.hpp"
#include "render/clip_time.hpp"
#include "services/media_probe.hpp"
#include "services/speech_mix.hpp"
#include "services/subtitle_text.hpp"
#include "services/timeline_store.hpp"

namespace vistora {

namespace {

constexpr double kShortestDialoguePiece = 0.3;
constexpr double kShortestRecognizedPiece = 0.4;

// Lays `pieces` back to back from `start` over `span` seconds, each its share
// by weight and at least `shortest`.
void lay_out(const std::vector<std::string>& pieces, double start, double span, double shortest,
             std::vector<SubtitlePiece>& out) {
  size_t total = 0;
  for (const auto& p : pieces) total += piece_weight(p);
  double t = start;
  for (const auto& p : pieces) {
    double d = std::max(span * static_cast<double>(piece_weight(p)) / static_cast<double>(total), shortest);
    out.push_back({t, d, p});
    t += d;
  }
}

// Take id → its shot's dialogue, for takes whose dialogue is not blank.
Result<std::unordered_map<std::string, std::string>> dialogue_by_take(Conn& conn) {
  std::unordered_map<std::string, std::string> out;
  auto st = TRY(conn.query("SELECT t.id, s.dialogue FROM take t JOIN shot s ON s.id = t.shot_id"));
  while (TRY(st.step()))
    if (!st.is_null(1) && !trim_ws(st.text(1)).empty()) out.emplace(st.text(0), st.text(1));
  return out;
}

// Regenerates the subtitles from the dialogue of the shots whose takes lie on
// the timeline. Everything happens in one transaction: without a single piece
// the old subtitles stay.
Result<Timeline> edit_gen_subtitles(App& app, const std::string& project_id) {
  {
    auto conn = TRY(app.state.pool->acquire());
    auto tx = TRY(WriteTx::begin(*conn));
    auto clips = TRY(timeline_clips_load(*conn, project_id));
    auto dialogue = TRY(dialogue_by_take(*conn));
    std::vector<SubtitlePiece> pieces;
    for (const auto& clip : clips) {
      if (clip.kind == "audio" || clip.kind == "subtitle") continue;
      auto found = dialogue.find(clip.take_id);
      if (found == dialogue.end()) continue;
      auto texts = split_dialogue(found->second);
      if (!texts.empty()) lay_out(texts, clip.start_s, clip_length(clip), kShortestDialoguePiece, pieces);
    }
    if (pieces.empty()) return app_err_param("没有可用于生成字幕的台词");
    TRY(timeline_replace_subtitles(*conn, project_id, pieces, row_time(app.clock->now_ms())));
    TRY(tx.commit());
  }
  return timeline_load(*app.state.pool, project_id);
}

// A cue time in seconds: a whole JSON number of milliseconds, else 0.
double cue_seconds(const Json& cue, const char* key) {
  if (!cue.contains(key)) return 0;
  const Json& v = cue.at(key);
  if (v.is_number_unsigned()) {
    if (v.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return 0;
    return static_cast<double>(v.get<uint64_t>()) / 1000.0;
  }
  if (v.is_number_integer()) return static_cast<double>(v.get<int64_t>()) / 1000.0;
  return 0;
}

std::vector<SubtitlePiece> pieces_of_cues(const Json& cues, size_t line_chars) {
  std::vector<SubtitlePiece> pieces;
  for (const auto& cue : cues) {
    if (!cue.is_object() || !cue.contains("text") || !cue["text"].is_string()) continue;
    std::string text = trim_ws(cue["text"].get<std::string>());
    if (text.empty()) continue;
    double start = std::max(cue_seconds(cue, "start_ms"), 0.0);
    double span = std::max(cue_seconds(cue, "end_ms") - start, kShortestRecognizedPiece);
    lay_out(split_recognized_text(text, line_chars), start, span, kShortestRecognizedPiece, pieces);
  }
  return pieces;
}

// The audible clips whose file carries sound: a file the tool reads without an
// audio stream would fail the whole mix, so it is left out.
Result<std::vector<EditClip>> clips_with_sound(App& app, const std::vector<EditClip>& audible) {
  std::unordered_map<std::string, bool> has_sound;
  std::vector<EditClip> out;
  for (const auto& clip : audible) {
    auto known = has_sound.find(clip.file_path);
    if (known == has_sound.end()) {
      std::filesystem::path file = TRY(resolve_media_path(app.state.media_dir, clip.file_path));
      known = has_sound.emplace(clip.file_path, TRY(media_has_sound(*app.media_tool, file, "音频合成失败: "))).first;
    }
    if (known->second) out.push_back(clip);
  }
  return out;
}

// Mixes the timeline's sound, has the cloud recognize speech in it and
// replaces the subtitles with the recognized cues, cut to the frame's lines.
Result<Timeline> edit_gen_subtitles_asr(App& app, const std::string& project_id) {
  std::vector<EditClip> audible;
  {
    auto conn = TRY(app.state.pool->acquire());
    auto clips = TRY(timeline_clips_load(*conn, project_id));
    auto tracks = TRY(timeline_tracks_load(*conn, project_id));
    audible = audible_clips(clips, tracks);
  }
  if (audible.empty()) return app_err_param("时间线没有可识别的音频");
  audible = TRY(clips_with_sound(app, audible));
  if (audible.empty()) return app_err_param("时间线没有可识别的音频");

  std::string audio_url;
  {
    TempFolder folder = TRY(FileWrites(app.data_dir).temp_folder("vs_asr_"));
    std::filesystem::path mp3 = folder.path() / ("vs_asr_" + std::to_string(row_time(app.clock->now_ms())) + ".mp3");
    auto args = TRY(speech_mix_args(audible, app.state.media_dir, folder.path(), mp3));
    auto mixed = TRY(app.media_tool->run(args, "音频合成失败: "));
    if (!mixed.exit.success() || tells_unfinished_file(mixed.err))
      return app_err(code::FFMPEG, "音频合成失败: " + newest_lines(mixed.err, 4));
    audio_url = TRY(cloud_upload_file(app_cloud_client(app), mp3));
  }  // the mix is removed here, on every path

  Json reply = TRY(cloud_request_authed(app_cloud_client(app), "POST", "/v1/ai/subtitle",
                                        Json{{"audio_url", audio_url}, {"format", "mp3"}}));
  const Json* cues = reply.is_object() && reply.contains("cues") ? &reply["cues"] : nullptr;
  if (!cues || !cues->is_array() || cues->empty()) return app_err_param("语音识别未返回字幕(可能无人声)");

  std::string aspect = "9:16";
  {
    auto conn = TRY(app.state.pool->acquire());
    auto st = TRY(conn->query("SELECT aspect_ratio FROM project WHERE id=?", project_id));
    if (TRY(st.step()) && !st.is_null(0)) aspect = st.text(0);
  }
  auto pieces = pieces_of_cues(*cues, max_line_chars(aspect));
  {
    auto conn = TRY(app.state.pool->acquire());
    auto tx = TRY(WriteTx::begin(*conn));
    TRY(timeline_replace_subtitles(*conn, project_id, pieces, row_time(app.clock->now_ms())));
    TRY(tx.commit());
  }
  return timeline_load(*app.state.pool, project_id);
}

}  // namespace

void register_edit_subtitle_commands(CommandTable& table) {
  table.add("edit_gen_subtitles", {"projectId"}, edit_gen_subtitles);
  table.add("edit_gen_subtitles_asr", {"projectId"}, edit_gen_subtitles_asr);
}

}  // namespace vistora
