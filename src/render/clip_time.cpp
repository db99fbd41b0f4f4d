#include "render/clip_time.hpp"

#include <algorithm>
#include <cmath>

#include "render/graph_text.hpp"

namespace vistora {

namespace {

// `v` limited to 0 … kLongestRender; a NaN gives 0.
double on_render(double v) { return std::fmin(std::fmax(v, 0.0), kLongestRender); }

constexpr double kSeekLead = 0.25;     // seconds read before the wanted time
constexpr double kNoSeekBefore = 2.0;  // seconds from a file's start read without a seek

// The frame at or after `seconds`, within the longest render.
int64_t frame_at_or_after(double seconds, int64_t fps) {
  constexpr double kSlack = 1e-6;  // stored times are rounded to the millisecond or finer
  return bounded_round(std::ceil(on_render(seconds) * static_cast<double>(fps) - kSlack), 0,
                       static_cast<int64_t>(kLongestRender) * fps);
}

}  // namespace

double effective_out(const EditClip& clip) {
  return clip.out_s ? *clip.out_s : std::fmax(clip.src_duration, clip.in_s + 0.1);
}

double clip_length(const EditClip& clip) { return std::fmax(effective_out(clip) - clip.in_s, 0.1); }

ClipWindow clip_window(const EditClip& clip, double fade_in) {
  ClipWindow w;
  w.from = on_render(clip.start_s - fade_in);
  w.to = std::fmax(on_render(clip.start_s + clip_length(clip)), w.from);
  return w;
}

int64_t output_steps(double seconds, int64_t rate) {
  return bounded_round(on_render(seconds) * static_cast<double>(rate), 0,
                       static_cast<int64_t>(kLongestRender) * rate);
}

double source_time(const EditClip& clip, double t) { return clip.in_s + (t - clip.start_s); }

double read_point(double wanted) {
  const double at = wanted - kSeekLead;
  // To the millisecond, as the tool is given it.
  return at >= kNoSeekBefore ? std::floor(std::fmin(at, kLongestRender) * 1000) / 1000 : 0.0;
}

FrameSpan frames_shown(double start, double end, int64_t fps) {
  FrameSpan span{frame_at_or_after(start, fps), frame_at_or_after(end, fps)};
  span.end = std::max(span.end, span.first);
  return span;
}

std::string enabled_on(FrameSpan span, int64_t fps) {
  const double f = static_cast<double>(fps);
  return "between(t," + fixed((static_cast<double>(span.first) - 0.5) / f, 4) + "," +
         fixed((static_cast<double>(span.end) - 0.5) / f, 4) + ")";
}

}  // namespace vistora
