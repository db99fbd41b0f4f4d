#pragma once
// The render plan of an export: the output size, the render length, and the
// runs that render it one after another. Each run is one filter graph over a
// stretch of the timeline with only the input files that stretch needs: it
// shows the picture clips on a black canvas, blends transitions, adds mosaics,
// titles and subtitles, and mixes the sound. However many clips a timeline
// holds, the tool thus never has more than a few files open at once.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_state.hpp"
#include "core/file_writes.hpp"
#include "core/temp_folder.hpp"
#include "records/timeline.hpp"
#include "render/fonts.hpp"
#include "services/media_tool.hpp"

namespace vistora {

struct FrameSize {
  uint32_t width = 0;
  uint32_t height = 0;
};

// The frame of an export: the short side is 720 for a requested `height` below
// 1080 (zero and negative values too), else 1080; the long side is 16/9 of it.
// "16:9" is landscape, "1:1" square, any other aspect portrait.
FrameSize export_frame_size(int32_t height, std::string_view aspect_ratio);

// One fade-in length per media clip (0 = none): a clip with a transition
// fades in over the picture below when a clip of its track ends within 0.08 s
// of its start.
std::vector<double> transition_fade_lengths(const std::vector<EditClip>& media);

struct ExportInput {
  std::string start;  // where the tool starts reading, three decimals; empty: from the file's start
  std::filesystem::path path;
};

// One stretch of the render: its frames and the graph that renders them from
// its inputs, ending in "[vo]" and, when the export has sound, "[ao]".
struct RenderRun {
  int64_t first_frame = 0;
  int64_t frames = 0;
  std::vector<ExportInput> inputs;
  std::string graph;
  std::filesystem::path graph_file;  // `graph`, as the tool reads it
};

struct ExportPlan {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t fps = 30;
  double total = 0;  // seconds
  std::vector<EditClip> media_clips;
  std::vector<double> fade_in;  // parallel to `media_clips`
  std::vector<RenderRun> runs;  // in order, together every frame of the render once
  bool has_audio = false;
  // The export's temporary folder: the graphs' files, the line files of
  // titles and subtitles, and the rendered runs. Removed when the plan goes away.
  std::optional<TempFolder> temp_folder;
};

// The most input files one run reads, unless a single segment needs more.
// Every input holds its decoder's frames until the run ends (about 17 MB at
// 720p), while every run costs a start of the tool and its encoder (a few
// tenths of a CPU second). So a run goes on past `kInputsPerRun` inputs, up
// to `kInputsPerShortRun`, until it lasts `kShortRunSeconds`: a timeline of
// very short clips is not cut into many runs of a few seconds.
constexpr size_t kInputsPerRun = 8;
constexpr size_t kInputsPerShortRun = 12;
constexpr double kShortRunSeconds = 6.0;

// How many input files a run that already lasts `frames` at `fps` may read.
size_t run_input_limit(int64_t frames, int64_t fps);

// The share of an export's progress, in percent, that planning reports while
// it asks which files hold sound.
constexpr double kPlanningShare = 2.0;

// What a plan is made from: a project's stored timeline and its aspect ratio.
struct RenderSource {
  std::vector<EditClip> clips;  // in load order: by track, then start
  std::vector<EditTrack> tracks;
  std::string aspect_ratio = "9:16";
  int32_t height = 720;
  const FileWrites* writes = nullptr;  // when given, the text folder is noted for a later start to remove
};

// Which of the input files hold sound. A clip whose file has none gets no
// sound chain, as if it were muted: the tool refuses a graph that reads a
// missing stream.
using SoundCheck = std::function<Result<std::set<std::filesystem::path>>(const std::vector<std::filesystem::path>&)>;

// Plans the export of `source`, media paths resolved below `media_dir`; without
// `has_sound` every input counts as holding sound.
// Fails with E_PARAM "timeline is empty" without clips, "时间线没有画面可导出"
// without a picture or sound clip, and E_PARAM when a media path is empty or
// leads outside the media folder; with E_FFMPEG when titles or subtitles are to
// be drawn and no font can show them, and E_IO when the temporary folder, the
// graph's file or a line file cannot be written; with the error of
// `has_sound`. Nothing is left on disk after a failure; on success the plan
// owns its temporary folder.
Result<ExportPlan> plan_export(const RenderSource& source, const std::filesystem::path& media_dir,
                               const OverlayFonts& fonts = {}, const SoundCheck& has_sound = {});

// Plans the export of the project's stored timeline at the requested height,
// with the project's aspect ratio ("9:16" when the project is gone), asking
// `tool` which input files hold sound (`probe_sound`), with `on_progress`
// as there. Fails as `plan_export`, with E_DB when the database cannot be read
// and E_FFMPEG when the tool cannot be run; holds a database connection only
// while reading.
Result<ExportPlan> build_export_plan(const AppState& state, const MediaTool& tool, const std::string& project_id,
                                     int32_t height, const std::function<void(double)>& on_progress,
                                     const OverlayFonts& fonts = {});

}  // namespace vistora
