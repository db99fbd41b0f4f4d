/*
 * Turns a stored timeline into an export plan: `build_export_plan` loads the project and hands it
 * to `plan_export` with a callback that asks the tool which files hold sound. From there the clips
 * are grouped, their files resolved, and fade lengths, time windows, picture layout and sound
 * pieces worked out in that order, since each step reads the one before. `run_spans` then cuts the
 * layout into runs, and every run gets its own inputs, graph and graph file. One index ties it
 * together: files, fades, windows, sounds and reads all run parallel to the media clips, so none
 * may be reordered or filtered alone.
 */
#include "render/render_plan.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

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

// Each group keeps the order of the clips given. For `media` that order is also the stacking order
// of the pictures.
struct ClipGroups {
  std::vector<EditClip> media, mosaics, subtitles, texts;
};

// A muted track loses its subtitles and texts here, but keeps its mosaics and media clips: their
// pictures are still shown and still count towards the render's length. Only their sound is
// dropped, later, by `is_heard`.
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

// A kind that `sort_into_groups` does not know ends up among the media clips and counts as a
// picture here.
bool has_picture(const EditClip& c) { return c.kind != "audio"; }

// The clip's own `muted` flag also carries the answer of the sound check: `plan_export` sets it
// for files without sound.
bool is_heard(const EditClip& c, const std::set<int64_t>& muted_tracks) {
  return !muted_tracks.contains(c.track) && c.muted == 0;
}

int64_t round_px(double v) { return static_cast<int64_t>(std::llround(v)); }

// The whole picture is shrunk or enlarged to fit and centred on padding, never cropped: 1920x1080
// in a 720x1280 frame becomes about 720x405 with bars above and below. The sample aspect is set to
// 1 because ffmpeg's concat refuses segments whose aspect differs.
std::string fit_chain(uint32_t w, uint32_t h) {
  const std::string size = std::to_string(w) + ":" + std::to_string(h);
  return "scale=" + size + ":force_original_aspect_ratio=decrease,pad=" + size + ":(ow-iw)/2:(oh-ih)/2,setsar=1";
}

// Must be a multiple of the frame rate: 44100 / 30 gives exactly 1470 samples per frame. The
// integer divisions in `run_spans` and `plan_export` rely on it; with a remainder, sound would
// drift from the picture a little more with every frame.
constexpr int64_t kSampleRate = 44100;

// P ends, within the join tolerance, where C begins on the same track: C may
// fade in over P.
bool leads_into(const EditClip& p, const EditClip& c) {
  // A gap and an overlap both pass while below the tolerance: a clip from 0 to 4.95 s leads into
  // one at 5 s. The strict comparison of the starts keeps a clip from leading into itself or into
  // one that starts at the same moment.
  return p.track == c.track && p.start_s < c.start_s && std::fabs(p.start_s + clip_length(p) - c.start_s) < kJoinTolerance;
}

// Needs `plan.fade_in` filled, one entry per media clip. Pictures and sounds are both placed from
// these windows, which keeps them in step.
std::vector<ClipWindow> clip_windows(const ExportPlan& plan) {
  std::vector<ClipWindow> windows;
  for (size_t j = 0; j < plan.media_clips.size(); ++j)
    windows.push_back(clip_window(plan.media_clips[j], plan.fade_in[j]));
  return windows;
}

// Every picture clip's frames, by media clip (nothing for a sound-only clip).
std::vector<PictureClip> picture_clips(const ExportPlan& plan, const std::vector<ClipWindow>& windows) {
  const int64_t fps = plan.fps;
  std::vector<PictureClip> clips(plan.media_clips.size());
  for (size_t j = 0; j < plan.media_clips.size(); ++j) {
    // The entry stays in place with zero frames, so that indexes into the result remain media clip
    // numbers.
    if (!has_picture(plan.media_clips[j])) continue;
    const ClipWindow& w = windows[j];
    PictureClip& c = clips[j];
    c = {.from = output_steps(w.from, fps), .to = output_steps(w.to, fps)};
    // The fade runs from the window's start to the clip's own start. With a start at 5 s and a
    // window opening at 4.5 s, frames 135 to 149 fade in and the clip is opaque from frame 150.
    c.opaque_from = plan.fade_in[j] > 0 ? std::clamp(output_steps(plan.media_clips[j].start_s, fps), c.from, c.to)
                                        : c.from;
  }
  return clips;
}

// The sound of every clip that is heard, by media clip, faded in where its
// picture fades in and faded out where the next clip's does, so that a
// transition blends both; `input` is the media clip's number.
std::vector<std::optional<SoundPiece>> sound_pieces(const ExportPlan& plan, const std::vector<ClipWindow>& windows,
                                                    const std::set<int64_t>& muted_tracks) {
  const auto& media = plan.media_clips;
  std::vector<SoundPiece> pieces(media.size());
  for (size_t j = 0; j < media.size(); ++j) {
    const ClipWindow& w = windows[j];
    SoundPiece& p = pieces[j];
    p = {.input = j, .from = output_steps(w.from, kSampleRate), .to = output_steps(w.to, kSampleRate),
         .volume = media[j].volume};
    if (plan.fade_in[j] > 0) p.fade_in = std::max<int64_t>(output_steps(media[j].start_s, kSampleRate) - p.from, 0);
  }
  // A second pass, because a clip's fade-out is taken from the fade-in of the clip it leads into,
  // which may stand anywhere in the list. When it leads into several, the longest fade wins.
  for (size_t j = 0; j < media.size(); ++j) {
    if (pieces[j].fade_in == 0) continue;
    for (size_t i = 0; i < media.size(); ++i)
      if (leads_into(media[i], media[j])) pieces[i].fade_out = std::max(pieces[i].fade_out, pieces[j].fade_in);
  }
  // Silent clips are dropped only now, after the fades are settled: a clip still fades out under a
  // muted one that fades in over it.
  std::vector<std::optional<SoundPiece>> heard(media.size());
  for (size_t j = 0; j < media.size(); ++j)
    if (is_heard(media[j], muted_tracks) && pieces[j].to > pieces[j].from) heard[j] = pieces[j];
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
                  .fps = kFps,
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
  // The font is looked up only when there is something to draw, so a timeline without text can be
  // exported on a system without a fitting font.
  if (!groups.subtitles.empty()) {
    const auto font = fonts.default_font();
    if (!font) return no_font();
    // Follows the frame's height: 1280 gives 40.96, rounded to 41 px, and a square frame of 720
    // gives 23 px.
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
    // Skipped before a font is asked for, so an empty title cannot fail the export. Its number
    // stays unused, which leaves a gap in the file stems.
    if (content.empty()) continue;
    // A fraction of the frame's height, held between 2 and 25 percent whatever the settings say.
    // At 1280 the default 0.06 gives 77 px, and the limits give 26 and 320 px.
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

// Whether anything shown from `start` up to `end` seconds falls on one of
// the frames [from, to).
bool shown_during(double start, double end, int64_t from, int64_t to, int64_t fps) {
  // Both spans exclude their end: a text on frames 60 to 89 is not drawn in a segment that starts
  // at frame 90. A text too short to fall on a frame has an empty span and is left out.
  const FrameSpan span = frames_shown(start, end, fps);
  return span.first < span.end && span.first < to && span.end > from;
}

// The segments [first, end) of each run: as many as keep a run within the
// inputs `run_input_limit` allows for its length before the next one, at
// least one.
std::vector<std::pair<size_t, size_t>> run_spans(const PictureLayout& layout,
                                                 const std::vector<std::optional<SoundPiece>>& sounds) {
  const int64_t samples_per_frame = kSampleRate / kFps;
  std::vector<const SoundPiece*> heard;
  for (const auto& s : sounds)
    if (s) heard.push_back(&*s);
  // Sorted by start, so that the search below can stop at the first sound that begins after the
  // segment.
  std::sort(heard.begin(), heard.end(), [](const SoundPiece* a, const SoundPiece* b) { return a->from < b->from; });
  std::vector<std::pair<size_t, size_t>> spans;
  std::set<size_t> clips;
  size_t first = 0, sound_from = 0;  // sounds before `sound_from` end before the current segment
  for (size_t k = 0; k < layout.segments(); ++k) {
    const int64_t a = layout.cut(k) * samples_per_frame, b = layout.cut(k + 1) * samples_per_frame;
    while (sound_from < heard.size() && heard[sound_from]->to <= a) ++sound_from;
    // Holds media clip numbers, so a clip that is both seen and heard counts once, just as
    // `plan_export` opens one input for both.
    std::set<size_t> needed;
    for (size_t c : layout.seen_in(k)) needed.insert(c);
    // The end has to be tested again: a long sound holds `sound_from` back, and shorter ones
    // behind it may already be over.
    for (size_t i = sound_from; i < heard.size() && heard[i]->from < b; ++i)
      if (heard[i]->to > a) needed.insert(heard[i]->input);
    std::set<size_t> joined = clips;
    joined.insert(needed.begin(), needed.end());
    // The limit depends on the run's length without segment `k`. With 7 clips so far and 2 new
    // ones needed, a run of 10 s is closed, since 9 exceeds 8, while one of 4 s goes on, as it may
    // hold 12. The next run starts with only what segment `k` needs.
    if (k > first && joined.size() > run_input_limit(layout.cut(k) - layout.cut(first), kFps)) {
      spans.emplace_back(first, k);
      first = k;
      joined = std::move(needed);
    }
    clips = std::move(joined);
  }
  spans.emplace_back(first, layout.segments());
  return spans;
}

// Gives one path per clip, repeats included, so two clips cut from the same file become two
// inputs. The first path that fails ends the planning.
Result<std::vector<std::filesystem::path>> resolve_inputs(const std::vector<EditClip>& media,
                                                          const std::filesystem::path& media_dir) {
  std::vector<std::filesystem::path> files;
  for (const auto& c : media) {
    if (c.file_path.empty()) return app_err_param("a clip on the timeline has no media file");
    files.push_back(TRY(resolve_media_path(media_dir, c.file_path)));
  }
  return files;
}

}  // namespace

// At 30 frames per second the limit changes at 180 frames: 179 still allow 12 inputs, 180 allow 8.
size_t run_input_limit(int64_t frames, int64_t fps) {
  return static_cast<double>(frames) < kShortRunSeconds * static_cast<double>(fps) ? kInputsPerShortRun
                                                                                    : kInputsPerRun;
}

FrameSize export_frame_size(int32_t height, std::string_view aspect_ratio) {
  const uint32_t short_side = height < 1080 ? 720 : 1080;
  const uint32_t long_side = short_side * 16 / 9;
  FrameSize size{short_side, long_side};
  if (aspect_ratio == "1:1") size = {short_side, short_side};
  else if (aspect_ratio == "16:9") size = {long_side, short_side};
  // Video with 4:2:0 colour needs even sides. 720, 1080, 1280 and 1920 pass unchanged; an odd side
  // would grow by one.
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
        // The fade must fit inside both clips with 0.05 s to spare, and cannot reach back before
        // the render's start. A transition of 1 s between a clip of 0.6 s and one of 3 s at 5 s
        // becomes 0.55 s. The floor of 0.1 s comes last and wins over these bounds for very short
        // clips.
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
  // Only media clips set the length; a title or subtitle that outlasts them is cut off at the end.
  for (const auto& c : groups.media) plan.total = std::fmax(plan.total, c.start_s + clip_length(c));
  plan.total = std::fmin(plan.total, kLongestRender);
  const std::vector<std::filesystem::path> files = TRY(resolve_inputs(groups.media, media_dir));
  // Has to come before the clips move into the plan, and before `sound_pieces` reads the flag. The
  // picture of a clip muted here is still shown.
  if (has_sound) {
    const auto with_sound = TRY(has_sound(files));
    for (size_t j = 0; j < groups.media.size(); ++j)
      if (!with_sound.contains(files[j])) groups.media[j].muted = 1;
  }
  plan.fade_in = transition_fade_lengths(groups.media);
  plan.media_clips = std::move(groups.media);
  const auto windows = clip_windows(plan);

  plan.temp_folder = TRY(source.writes ? source.writes->temp_folder("vs_sub_") : TempFolder::create("vs_sub_"));
  const auto texts = TRY(write_texts(groups, plan.temp_folder->path(), plan.height, fonts));
  const int64_t fps = plan.fps;
  // Counted on through all segments and runs, never reset: filter labels must be unique within a
  // graph, and a graph holds several segments.
  size_t mosaic_count = 0, line_count = 0;
  auto overlays = [&](GraphCursor& cursor, int64_t from, int64_t to) {
    for (const auto& m : groups.mosaics) {
      if (!shown_during(m.start_s, m.start_s + clip_length(m), from, to, fps)) continue;
      // Each mosaic reads the label the one before it left and becomes the input of the next, so
      // the label set below has to carry the same number as the filter.
      cursor.graph += mosaic_filter(m, mosaic_count, cursor.label, plan.width, plan.height, fps);
      cursor.label = "mo" + std::to_string(mosaic_count++);
    }
    for (const auto& t : texts)
      if (shown_during(t.in.start, t.in.end, from, to, fps)) line_count = draw_text_lines(cursor, t, line_count);
  };
  const SegmentFrame frame{plan.width, plan.height, fps, fit_chain(plan.width, plan.height)};
  const PictureLayout layout(picture_clips(plan, windows), std::max<int64_t>(output_steps(plan.total, fps), 1));
  const auto sounds = sound_pieces(plan, windows, muted_tracks);
  // Decided once for the whole export, so that either every run has a sound stream or none has.
  plan.has_audio = std::any_of(sounds.begin(), sounds.end(), [](const auto& s) { return s.has_value(); });

  for (const auto& [first, end] : run_spans(layout, sounds)) {
    RenderRun run{.first_frame = layout.cut(first), .frames = layout.cut(end) - layout.cut(first)};
    const int64_t sample0 = run.first_frame * (kSampleRate / fps);
    const int64_t samples = run.frames * (kSampleRate / fps);
    // The source moment each clip starts at here, for its picture and its sound.
    std::vector<std::optional<double>> picture_at(plan.media_clips.size()), sound_at(plan.media_clips.size());
    for (size_t j = 0; j < plan.media_clips.size(); ++j) {
      // Measured at the first segment of this run that shows the clip, which may lie well after
      // the run's own start.
      if (auto span = layout.read_span(j, first, end))
        picture_at[j] = source_time(plan.media_clips[j], static_cast<double>(layout.cut(span->first)) / fps);
      if (sounds[j] && sounds[j]->from < sample0 + samples && sounds[j]->to > sample0)
        sound_at[j] = source_time(plan.media_clips[j], static_cast<double>(std::max(sounds[j]->from, sample0)) /
                                                           static_cast<double>(kSampleRate));
    }
    std::vector<std::optional<ClipRead>> reads(plan.media_clips.size());
    std::vector<SoundPiece> parts;
    for (size_t j = 0; j < plan.media_clips.size(); ++j) {
      if (!picture_at[j] && !sound_at[j]) continue;
      // One input serves picture and sound, so reading starts for the earlier of the two and each
      // skips its own distance from there. If the picture needs 12 s, the sound 11.5 s and reading
      // starts at 10 s, they skip 2 s and 1.5 s.
      const double wanted = std::fmin(picture_at[j].value_or(kLongestRender), sound_at[j].value_or(kLongestRender));
      const double read_from = read_point(wanted);
      // Taken before the input is added, so it is the input's position on this run's command line,
      // not the media clip's number.
      const size_t input = run.inputs.size();
      run.inputs.push_back({read_from > 0 ? fixed(read_from, 3) : "", files[j]});
      if (picture_at[j]) reads[j] = ClipRead{input, *picture_at[j] - read_from};
      if (sound_at[j]) {
        SoundPiece part = *sounds[j];
        part.input = input;
        part.skip = *sound_at[j] - read_from;
        // Offset and length come from the untrimmed piece and must be set before `from` and `to`
        // are overwritten; they let a fade continue across runs. For a piece of samples 44100 to
        // 220500 in a run of 88200 samples starting at 88200, the offset is 44100, the length
        // 176400, and the piece fills 0 to 88200 of the run.
        part.offset = std::max<int64_t>(sample0 - part.from, 0);
        part.length = part.to - part.from;
        part.from = std::max(part.from, sample0) - sample0;
        part.to = std::min(part.to, sample0 + samples) - sample0;
        parts.push_back(part);
      }
    }
    run.graph = layout.graph(first, end, reads, frame, overlays);
    // A run in which nothing is heard gets silence of its exact length, so that its streams match
    // those of the other runs.
    if (plan.has_audio) {
      const std::string sound = sound_lanes(parts, kSampleRate, "stereo", samples);
      run.graph += ";" + (sound.empty() ? "anullsrc=r=" + std::to_string(kSampleRate) +
                                              ":cl=stereo,atrim=end_sample=" + std::to_string(samples) + "[ao]"
                                        : sound);
    }
    run.graph_file = plan.temp_folder->path() / ("graph" + std::to_string(plan.runs.size()) + ".txt");
    TRY(write_graph_file(run.graph_file, run.graph));
    plan.runs.push_back(std::move(run));
  }
  return plan;
}

Result<ExportPlan> build_export_plan(const AppState& state, const MediaTool& tool, const std::string& project_id,
                                     int32_t height, const std::function<void(double)>& on_progress,
                                     const OverlayFonts& fonts) {
  // The media folder lies in the data folder, where the text folder is noted.
  const FileWrites writes(state.media_dir.parent_path());
  RenderSource source{.height = height, .writes = &writes};
  {
    // The block gives the connection back before the tool is asked about the files, which can take
    // far longer than these queries.
    auto conn = TRY(state.pool->acquire());
    source.clips = TRY(timeline_clips_load(*conn, project_id));
    if (source.clips.empty()) return app_err_param("timeline is empty");
    source.tracks = TRY(timeline_tracks_load(*conn, project_id));
    auto project = TRY(conn->query("SELECT aspect_ratio FROM project WHERE id=?", project_id));
    if (TRY(project.step())) source.aspect_ratio = project.text(0);
  }
  auto has_sound = [&](const std::vector<std::filesystem::path>& files) {
    // Progress is measured against distinct files, as clips often share one: with 10 clips cut
    // from 4 files, 2 files asked make 1 percent. It cannot be zero, since `plan_export` returns
    // earlier when there are no media clips.
    const double distinct = static_cast<double>(std::set(files.begin(), files.end()).size());
    return files_with_sound(tool, files, "ffmpeg 运行失败: ", [&](size_t asked) {
      on_progress(kPlanningShare * static_cast<double>(asked) / distinct);
    });
  };
  return plan_export(source, state.media_dir, fonts, has_sound);
}

}  // namespace vistora
