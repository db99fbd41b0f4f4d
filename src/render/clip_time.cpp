#include "render/clip_time.hpp"

#include <cmath>

#include "render/graph_text.hpp"

namespace vistora {

namespace {

// `v` limited to 0 … kLongestRender; a NaN gives 0.
double on_render(double v) { return std::fmin(std::fmax(v, 0.0), kLongestRender); }

}  // namespace

double effective_out(const EditClip& clip) {
  return clip.out_s ? *clip.out_s : std::fmax(clip.src_duration, clip.in_s + 0.1);
}

double clip_length(const EditClip& clip) { return std::fmax(effective_out(clip) - clip.in_s, 0.1); }

ClipWindow clip_window(const EditClip& clip, double fade_in) {
  ClipWindow w;
  w.from = on_render(clip.start_s - fade_in);
  w.to = std::fmax(on_render(clip.start_s + clip_length(clip)), w.from);
  const double source_at_from = clip.in_s + (w.from - clip.start_s);
  w.read_start = std::fmax(source_at_from, 0.0);
  w.lead = std::fmin(on_render(-source_at_from), w.to - w.from);
  return w;
}

int64_t output_steps(double seconds, int64_t rate) {
  return bounded_round(on_render(seconds) * static_cast<double>(rate), 0,
                       static_cast<int64_t>(kLongestRender) * rate);
}

}  // namespace vistora
