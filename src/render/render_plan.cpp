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
#include "render/picture_segments.hpp"
#include "render/sound_lanes.hpp"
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

bool is_heard(const EditClip& c, const std::set<int64_t>& muted_tracks) {
  return !muted_tracks.contains(c.track) && c.muted == 0;
}

int64_t round_px(double v) { return static_cast<int64_t>(std::llround(v)); }

std::string fit_chain(uint32_t w, uint32_t h) {
  const std::string size = std::to_string(w) + ":" + std::to_string(h);
  return "scale=" + size + ":force_original_aspect_ratio=decrease,pad=" + size + ":(ow-iw)/2:(oh-ih)/2,setsar=1";
}

constexpr int64_t kSampleRate = 44100;

// P ends, within the join tolerance, where C begins on the same track: C may
// fade in over P.
bool leads_into(const EditClip& p, const EditClip& c) {
  return p.track == c.track && p.start_s < c.start_s && std::fabs(p.start_s + clip_length(p) - c.start_s) < kJoinTolerance;
}

std::vector<ClipWindow> clip_windows(const ExportPlan& plan) {
  std::vector<ClipWindow> windows;
  for (size_t j = 0; j < plan.media_clips.size(); ++j)
    windows.push_back(clip_window(plan.media_clips[j], plan.fade_in[j]));
  return windows;
}

std::vector<PictureClip> picture_clips(const ExportPlan& plan, const std::vector<ClipWindow>& windows) {
  const int64_t fps = plan.fps;
  std::vector<PictureClip> clips;
  for (size_t j = 0; j < plan.media_clips.size(); ++j) {
    if (!has_picture(plan.media_clips[j])) continue;
    const ClipWindow& w = windows[j];
    PictureClip c{.input = j, .from = output_steps(w.from, fps), .to = output_steps(w.to, fps)};
    c.opaque_from = plan.fade_in[j] > 0 ? std::clamp(output_steps(plan.media_clips[j].start_s, fps), c.from, c.to)
                                        : c.from;
    c.lead = std::min(output_steps(w.lead, fps), c.to - c.from);
    clips.push_back(c);
  }
  return clips;
}

// The sound of every clip that is heard, faded in where its picture fades in
// and faded out where the next clip's does, so that a transition blends both.
std::vector<SoundPiece> sound_pieces(const ExportPlan& plan, const std::vector<ClipWindow>& windows,
                                     const std::set<int64_t>& muted_tracks) {
  const auto& media = plan.media_clips;
  std::vector<SoundPiece> pieces(media.size());
  for (size_t j = 0; j < media.size(); ++j) {
    const ClipWindow& w = windows[j];
    SoundPiece& p = pieces[j];
    p = {.input = j, .from = output_steps(w.from, kSampleRate), .to = output_steps(w.to, kSampleRate),
         .volume = media[j].volume};
    p.lead = std::min(output_steps(w.lead, kSampleRate), p.to - p.from);
    if (plan.fade_in[j] > 0) p.fade_in = std::max<int64_t>(output_steps(media[j].start_s, kSampleRate) - p.from, 0);
  }
  for (size_t j = 0; j < media.size(); ++j) {
    if (pieces[j].fade_in == 0) continue;
    for (size_t i = 0; i < media.size(); ++i)
      if (leads_into(media[i], media[j])) pieces[i].fade_out = std::max(pieces[i].fade_out, pieces[j].fade_in);
  }
  std::vector<SoundPiece> heard;
  for (size_t j = 0; j < media.size(); ++j)
    if (is_heard(media[j], muted_tracks)) heard.push_back(pieces[j]);
  return heard;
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

// Writes the lines of every subtitle, then every title, to their files in
// `folder`, in the order they are drawn.
Result<std::vector<WrittenText>> write_texts(const ClipGroups& groups, const std::filesystem::path& folder,
                                             uint32_t height, const OverlayFonts& fonts) {
  std::vector<WrittenText> written;
  if (!groups.subtitles.empty()) {
    const auto font = fonts.default_font();
    if (!font) return no_font();
    const int64_t size = std::max<int64_t>(16, round_px(height * 0.032));
    for (size_t n = 0; n < groups.subtitles.size(); ++n) {
      const EditClip& c = groups.subtitles[n];
      written.push_back(
          TRY(write_text_lines(folder, drawn(c, "s" + std::to_string(n), trim_ws(c.text), *font, size, "white"),
                                            fonts.for_char)));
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
    written.push_back(TRY(write_text_lines(folder, drawn(c, "t" + std::to_string(n), std::move(content), *font, size,
                                                         overlay_color(setting_string(settings, "color", "white"))),
                                          fonts.for_char)));
  }
  return written;
}

// Whether anything shown from `start` to `end` seconds (both included) falls
// on one of the frames [from, to).
bool shown_during(double start, double end, int64_t from, int64_t to, int64_t fps) {
  constexpr double kSlack = 1e-6;  // the graph writes times to the millisecond
  const double first = std::fmax(static_cast<double>(from), std::ceil(start * fps - kSlack));
  const double last = std::fmin(static_cast<double>(to - 1), std::floor(end * fps + kSlack));
  return first <= last;
}

Result<std::vector<ExportInput>> resolve_inputs(const std::vector<EditClip>& media,
                                                const std::filesystem::path& media_dir) {
  std::vector<ExportInput> inputs;
  for (const auto& c : media) {
    if (c.file_path.empty()) return app_err_param("a clip on the timeline has no media file");
    inputs.push_back({"", TRY(resolve_media_path(media_dir, c.file_path))});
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
        if (!leads_into(p, c)) continue;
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
  plan.total = std::fmin(plan.total, kLongestRender);
  plan.inputs = TRY(resolve_inputs(groups.media, media_dir));
  if (has_sound) {
    for (size_t j = 0; j < groups.media.size(); ++j)
      if (!TRY(has_sound(plan.inputs[j].path))) groups.media[j].muted = 1;
  }
  plan.fade_in = transition_fade_lengths(groups.media);
  plan.media_clips = std::move(groups.media);
  const auto windows = clip_windows(plan);
  for (size_t j = 0; j < windows.size(); ++j) plan.inputs[j].start = fixed(windows[j].read_start, 3);

  plan.temp_folder = TRY(source.writes ? source.writes->temp_folder("vs_sub_") : TempFolder::create("vs_sub_"));
  const auto texts = TRY(write_texts(groups, plan.temp_folder->path(), plan.height, fonts));
  const int64_t fps = plan.fps;
  size_t mosaic_count = 0, line_count = 0;
  auto overlays = [&](GraphCursor& cursor, int64_t from, int64_t to) {
    for (const auto& m : groups.mosaics) {
      if (!shown_during(m.start_s, m.start_s + clip_length(m), from, to, fps)) continue;
      cursor.graph += mosaic_filter(m, mosaic_count, cursor.label, plan.width, plan.height);
      cursor.label = "mo" + std::to_string(mosaic_count++);
    }
    for (const auto& t : texts)
      if (shown_during(t.in.start, t.in.end, from, to, fps)) line_count = draw_text_lines(cursor, t, line_count);
  };
  const SegmentFrame frame{plan.width, plan.height, fps, fit_chain(plan.width, plan.height)};
  plan.graph = picture_segments(picture_clips(plan, windows), std::max<int64_t>(output_steps(plan.total, fps), 1),
                                frame, overlays);

  const std::string sound = sound_lanes(sound_pieces(plan, windows, muted_tracks), kSampleRate, "stereo");
  if (!sound.empty()) {
    plan.graph += ";" + sound;
    plan.has_audio = true;
  }
  plan.graph_file = plan.temp_folder->path() / "graph.txt";
  TRY(write_graph_file(plan.graph_file, plan.graph));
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
