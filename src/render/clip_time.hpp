#pragma once
// How long a clip plays in the export, and where; the same rule for every kind
// of clip.
#include <cstdint>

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
// and shows the source before its in point meanwhile, so that its in point
// still falls on `start_s`; where the source has nothing that early its first
// frame is held (and its sound is silent) for `lead` seconds. Whatever lies
// before 0 is cut from picture and sound alike; nothing reaches past
// `kLongestRender`.
struct ClipWindow {
  double from = 0;        // 0 … kLongestRender
  double to = 0;          // from … kLongestRender: the clip's end on the timeline
  double read_start = 0;  // the source time played at `from`, after the lead
  double lead = 0;        // 0 … to − from
};
ClipWindow clip_window(const EditClip& clip, double fade_in);

// `seconds` as a whole number of steps of `1 / rate` (frames, samples),
// rounded to nearest and limited to 0 … kLongestRender; a NaN gives 0.
int64_t output_steps(double seconds, int64_t rate);

}  // namespace vistora
