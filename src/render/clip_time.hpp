#pragma once
// How long a clip plays in the export, and where; the same rule for every kind
// of clip.
#include <cstdint>
#include <string>

#include "records/timeline.hpp"

namespace vistora {

// A render never runs past a day: times beyond it are cut there, so that no
// stored value, however large, reaches the tool or an integer conversion.
constexpr double kLongestRender = 24 * 3600.0;

// `out_s` when set; otherwise the larger of the source length and `in_s` + 0.1.
double effective_out(const EditClip& clip);

// The larger of (effective out point − `in_s`) and 0.1. NaN operands are
// ignored wherever a larger or smaller value is taken.
double clip_length(const EditClip& clip);

// Where a media clip plays on the output, in seconds. A clip that fades in
// starts `fade_in` before its `start_s`, over the end of the clip before it,
// and shows its source before its in point meanwhile, so that its in point
// still falls on `start_s` (where the source has nothing that early, its first
// frame is held and its sound is silent). Whatever lies before 0 is cut from
// picture and sound alike; nothing reaches past `kLongestRender`.
struct ClipWindow {
  double from = 0;  // 0 … kLongestRender
  double to = 0;    // from … kLongestRender: the clip's end on the timeline
};
ClipWindow clip_window(const EditClip& clip, double fade_in);

// `seconds` as a whole number of steps of `1 / rate` (frames, samples),
// rounded to nearest and limited to 0 … kLongestRender; a NaN gives 0.
int64_t output_steps(double seconds, int64_t rate);

// The source time that `clip` plays at output time `t`. Picture and sound of a
// file both follow the file's own clock (its earliest stream starts at 0), so
// what was recorded together is played together, however late one stream of
// the file begins.
double source_time(const EditClip& clip, double t);

// Where the tool starts reading a file to play it from source time `wanted`;
// 0 means from the file's start, without a seek. A seek lands a little early,
// so that the frame showing at `wanted` is decoded too; near the start of a
// file there is none, as the tool's seek goes to a picture's key frame and a
// picture that begins after the sound would cost the sound's first moments.
double read_point(double wanted);

// The frames [first, end) at `fps` that show something shown from `start` up
// to, not including, `end` (seconds on the output): those whose time t has
// start <= t < end, limited to the longest render.
struct FrameSpan {
  int64_t first = 0;
  int64_t end = 0;
};
FrameSpan frames_shown(double start, double end, int64_t fps);

// The filter option value that enables a filter on exactly the frames of
// `span`: the limits lie half a frame off the frames' times, so no rounding of
// a time moves a frame across.
std::string enabled_on(FrameSpan span, int64_t fps);

}  // namespace vistora
