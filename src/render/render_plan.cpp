#include "render/render_plan.hpp"

#include <algorithm>
#include <cmath>
#include <map>

#include "core/paths.hpp"
#include "core/text.hpp"
#include "render/clip_settings.hpp"
#include "render/clip_time.hpp"
#include "render/graph_text.hpp"
#include "render/mosaic.hpp"
#include "render/text_overlay.hpp"
#include "services/media_probe.hpp"
#include "services/timeline_store.hpp"

namespace vistora {

namespace {

constexpr uint32_t kFps = 30;
constexpr double kJoinTolerance = 0.08;  // a clip ending this close to the next one's start leads into it
constexpr int64_t kTextBorder = 3;
constexpr double kLineSpacing = 1.28;

struct ClipGroups {
  std::vector<EditClip> media, mosaics, subtitles, texts;
};

ClipGroups sort_into_groups(const std::vector<EditClip>& clips, const std::set<int64_t>& muted_tracks) {
  ClipGroups g;
  for (const auto& c : clips) {
    const bool silenced = muted_tracks.contains(c.track);
    if (c.kind == "mosaic") g.mosaics.push_back(c);
    else if (c.kind == "subtitle") {
      if (!silenced) g.subtitles.push_back(c);
    } else if (c.kind == "text") {
      if (!silenced) g.texts.push_back(c);
    } else {
      g.media.push_back(c);
    }
  }
  return g;
}

bool has_picture(const EditClip& c) { return c.kind != "audio"; }

int64_t round_px(double v) { return static_cast<int64_t>(std::llround(v)); }

std::string fit_chain(uint32_t w, uint32_t h) {
  const std::string size = std::to_string(w) + ":" + std::to_string(h);
  return "scale=" + size + ":force_original_aspect_ratio=decrease,pad=" + size + ":(ow-iw)/2:(oh-ih)/2,setsar=1";
}

std::string gain_text(double volume) {
  if (std::fabs(volume - 1) <= 0.001) return "";
  return "volume=" + fixed(volume > 0 ? volume : 0.0, 3) + ",";
}

int64_t delay_ms(double placement) {
  const double ms = std::round(placement * 1000);
  return std::isnan(ms) || ms < 0 ? 0 : static_cast<int64_t>(ms);
}

std::string media_chains(const ExportPlan& plan, const std::set<int64_t>& muted_tracks) {
  std::string graph;
  const std::string fit = fit_chain(plan.width, plan.height);
  for (size_t j = 0; j < plan.media_clips.size(); ++j) {
    const EditClip& c = plan.media_clips[j];
    const std::string n = std::to_string(j);
    const double length = clip_length(c);
    const double fade = plan.fade_in[j];
    const double placed = c.start_s - fade;
    if (has_picture(c)) {
      graph += "[" + n + ":v]trim=duration=" + fixed(length, 3) + ",setpts=PTS-STARTPTS,fps=" +
               std::to_string(plan.fps) + "," + fit;
      if (fade > 0) graph += ",format=yuva420p,fade=t=in:st=0:d=" + fixed(fade, 3) + ":alpha=1";
      else graph += ",format=yuv420p";
      graph += ",setpts=PTS+" + fixed(placed, 3) + "/TB[v" + n + "];";
    }
    if (!muted_tracks.contains(c.track) && c.muted == 0) {
      graph += "[" + n + ":a]atrim=duration=" + fixed(length, 3) + ",asetpts=PTS-STARTPTS,aresample=44100," +
               gain_text(c.volume) + "adelay=" + std::to_string(delay_ms(placed)) + ":all=1[a" + n + "];";
    }
  }
  return graph;
}

void overlay_pictures(GraphCursor& cursor, const ExportPlan& plan) {
  for (size_t k = 0; k < plan.media_clips.size(); ++k) {
    const EditClip& c = plan.media_clips[k];
    if (!has_picture(c)) continue;
    const double placed = c.start_s - plan.fade_in[k];
    const std::string label = "b" + std::to_string(k);
    cursor.graph += "[" + cursor.label + "][v" + std::to_string(k) + "]overlay=enable='between(t," + fixed(placed, 3) +
                    "," + fixed(placed + clip_length(c), 3) + ")'[" + label + "];";
    cursor.label = label;
  }
}

AppError no_font() {
  return app_err(code::FFMPEG,
                 "导出失败: 没有找到能显示中文的字体，无法绘制字幕和文字（请安装中文字体，如 fonts-wqy-zenhei）");
}

// One clip's text as it is drawn: at the clip's position for the clip's time.
DrawText drawn(const EditClip& c, std::string stem, std::string text, std::filesystem::path font, int64_t size,
               std::string color) {
  return DrawText{.stem = std::move(stem),
                  .text = std::move(text),
                  .x = c.pos_x,
                  .y = c.pos_y,
                  .start = c.start_s,
                  .end = c.start_s + clip_length(c),
                  .font_file = std::move(font),
                  .font_size = size,
                  .color = std::move(color),
                  .border = kTextBorder,
                  .line_height = size * kLineSpacing};
}

// Draws every subtitle line, then every title line, into `cursor`.
Result<void> draw_texts(GraphCursor& cursor, const ClipGroups& groups, const std::filesystem::path& folder,
                        uint32_t height, const OverlayFonts& fonts) {
  size_t counter = 0;
  if (!groups.subtitles.empty()) {
    const auto font = fonts.default_font();
    if (!font) return no_font();
    const int64_t size = std::max<int64_t>(16, round_px(height * 0.032));
    for (size_t n = 0; n < groups.subtitles.size(); ++n) {
      const EditClip& c = groups.subtitles[n];
      auto line = drawn(c, "s" + std::to_string(n), trim_ws(c.text), *font, size, "white");
      counter = TRY(drawtext_lines(cursor, folder, line, counter));
    }
  }
  for (size_t n = 0; n < groups.texts.size(); ++n) {
    const EditClip& c = groups.texts[n];
    const Json settings = clip_settings(c);
    std::string content = trim_ws(setting_string(settings, "content", ""));
    if (content.empty()) continue;
    const double fraction = std::clamp(setting_number(settings, "size", 0.06), 0.02, 0.25);
    const auto font = fonts.for_style(setting_string(settings, "font", "pingfang"));
    if (!font) return no_font();
    const int64_t size = std::max<int64_t>(10, round_px(height * fraction));
    auto line = drawn(c, "t" + std::to_string(n), std::move(content), *font, size,
                      overlay_color(setting_string(settings, "color", "white")));
    counter = TRY(drawtext_lines(cursor, folder, line, counter));
  }
  return {};
}

Result<std::vector<ExportInput>> resolve_inputs(const std::vector<EditClip>& media,
                                                const std::filesystem::path& media_dir) {
  std::vector<ExportInput> inputs;
  for (const auto& c : media) {
    if (c.file_path.empty()) return app_err_param("a clip on the timeline has no media file");
    inputs.push_back({fixed(c.in_s, 3), TRY(resolve_media_path(media_dir, c.file_path))});
  }
  return inputs;
}

}  // namespace

FrameSize export_frame_size(int32_t height, std::string_view aspect_ratio) {
  const uint32_t short_side = height < 1080 ? 720 : 1080;
  const uint32_t long_side = short_side * 16 / 9;
  FrameSize size{short_side, long_side};
  if (aspect_ratio == "1:1") size = {short_side, short_side};
  else if (aspect_ratio == "16:9") size = {long_side, short_side};
  size.width += size.width % 2;
  size.height += size.height % 2;
  return size;
}

std::vector<double> transition_fade_lengths(const std::vector<EditClip>& media) {
  std::vector<double> fades;
  for (const auto& c : media) {
    double fade = 0;
    if (c.transition != "none") {
      std::optional<double> longest_before;
      for (const auto& p : media) {
        if (p.track != c.track || !(p.start_s < c.start_s)) continue;
        if (!(std::fabs(p.start_s + clip_length(p) - c.start_s) < kJoinTolerance)) continue;
        longest_before = std::fmax(longest_before.value_or(clip_length(p)), clip_length(p));
      }
      if (longest_before) {
        const double length = clip_length(c);
        fade = std::fmin(std::fmin(std::fmin(c.transition_dur, length - 0.05), *longest_before - 0.05), c.start_s);
        fade = std::fmax(fade, 0.1);
      }
    }
    fades.push_back(fade);
  }
  return fades;
}

std::vector<std::string> audio_mix_labels(const std::vector<EditClip>& media, const std::set<int64_t>& muted_tracks) {
  std::vector<std::string> labels;
  for (size_t j = 0; j < media.size(); ++j)
    if (!muted_tracks.contains(media[j].track) && media[j].muted == 0) labels.push_back("a" + std::to_string(j));
  return labels;
}

Result<ExportPlan> plan_export(const RenderSource& source, const std::filesystem::path& media_dir,
                               const OverlayFonts& fonts, const SoundCheck& has_sound) {
  if (source.clips.empty()) return app_err_param("timeline is empty");
  std::set<int64_t> muted_tracks;
  for (const auto& t : source.tracks)
    if (t.muted != 0) muted_tracks.insert(t.idx);
  ClipGroups groups = sort_into_groups(source.clips, muted_tracks);
  if (groups.media.empty()) return app_err_param("时间线没有画面可导出");

  ExportPlan plan;
  const FrameSize size = export_frame_size(source.height, source.aspect_ratio);
  plan.width = size.width;
  plan.height = size.height;
  plan.fps = kFps;
  plan.total = 0.1;
  for (const auto& c : groups.media) plan.total = std::fmax(plan.total, c.start_s + clip_length(c));
  plan.inputs = TRY(resolve_inputs(groups.media, media_dir));
  if (has_sound) {
    for (size_t j = 0; j < groups.media.size(); ++j)
      if (!TRY(has_sound(plan.inputs[j].path))) groups.media[j].muted = 1;
  }
  plan.fade_in = transition_fade_lengths(groups.media);
  plan.media_clips = std::move(groups.media);

  GraphCursor cursor{"color=black:s=" + std::to_string(plan.width) + "x" + std::to_string(plan.height) +
                         ":d=" + fixed(plan.total, 3) + ":r=" + std::to_string(plan.fps) + "[base];",
                     "base"};
  cursor.graph += media_chains(plan, muted_tracks);
  overlay_pictures(cursor, plan);
  for (size_t i = 0; i < groups.mosaics.size(); ++i) {
    cursor.graph += mosaic_filter(groups.mosaics[i], i, cursor.label, plan.width, plan.height);
    cursor.label = "mo" + std::to_string(i);
  }
  if (!groups.subtitles.empty() || !groups.texts.empty()) {
    plan.text_folder = TRY(source.writes ? source.writes->temp_folder("vs_sub_") : TempFolder::create("vs_sub_"));
    TRY(draw_texts(cursor, groups, plan.text_folder->path(), plan.height, fonts));
  }
  cursor.graph += "[" + cursor.label + "]null[vo]";

  const auto labels = audio_mix_labels(plan.media_clips, muted_tracks);
  if (!labels.empty()) {
    cursor.graph += ";";
    for (const auto& l : labels) cursor.graph += "[" + l + "]";
    cursor.graph += "amix=inputs=" + std::to_string(labels.size()) + ":normalize=0:duration=longest[ao]";
    plan.has_audio = true;
  }
  plan.graph = std::move(cursor.graph);
  return plan;
}

Result<ExportPlan> build_export_plan(const AppState& state, const MediaTool& tool, const std::string& project_id,
                                     int32_t height, const OverlayFonts& fonts) {
  // The media folder lies in the data folder, where the text folder is noted.
  const FileWrites writes(state.media_dir.parent_path());
  RenderSource source{.height = height, .writes = &writes};
  {
    auto conn = TRY(state.pool->acquire());
    source.clips = TRY(timeline_clips_load(*conn, project_id));
    if (source.clips.empty()) return app_err_param("timeline is empty");
    source.tracks = TRY(timeline_tracks_load(*conn, project_id));
    auto project = TRY(conn->query("SELECT aspect_ratio FROM project WHERE id=?", project_id));
    if (TRY(project.step())) source.aspect_ratio = project.text(0);
  }
  std::map<std::filesystem::path, bool> known;  // a file used by several clips is asked about once
  auto has_sound = [&](const std::filesystem::path& file) -> Result<bool> {
    if (auto it = known.find(file); it != known.end()) return it->second;
    return known[file] = TRY(media_has_sound(tool, file, "ffmpeg 运行失败: "));
  };
  return plan_export(source, state.media_dir, fonts, has_sound);
}

}  // namespace vistora
