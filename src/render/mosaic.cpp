/*
 * Turns a mosaic clip into filter text that changes one region of the picture. `mosaic_region`
 * reads the settings, limits them and fixes the region in whole pixels; `mosaic_filter` splits the
 * picture, crops and alters one copy, and lays it back at the same spot on the other.
 */
#include "render/mosaic.hpp"

#include <algorithm>
#include <cmath>

#include "render/clip_settings.hpp"
#include "render/clip_time.hpp"
#include "render/graph_text.hpp"

namespace vistora {

namespace {

int64_t even_size(double fraction, uint32_t side) {
  // Rounds, then drops an odd pixel: 0.3 of 1082 is 324.6, so 325, so 324. The result is at least
  // 2, so that later steps have a region to work on.
  int64_t px = bounded_round(side * fraction, 0, side);
  px -= px % 2;
  return std::clamp<int64_t>(px, 2, std::max<int64_t>(side, 2));
}

// A position far off the frame (or NaN) is held at the frame's edge before it
// becomes an integer.
int64_t edge(double centre, uint32_t side, int64_t size) {
  // A centre at 0.5 of 1920 with size 576 gives 960 - 288 = 672. The upper limit keeps the far
  // side inside the frame.
  return bounded_round(side * centre - size * 0.5, 0, std::max<int64_t>(side - size, 0));
}

// The largest box-blur radius the tool accepts for a region whose smaller side
// is `m`: half the smaller side of the half-size colour planes of yuv420p.
int64_t blur_radius_limit(int64_t m) { return m / 4; }

}  // namespace

MosaicRegion mosaic_region(const EditClip& clip, uint32_t width, uint32_t height) {
  const Json settings = clip_settings(clip);
  MosaicRegion r;
  r.circle = setting_string(settings, "shape", "") == "circle";
  r.blur = setting_string(settings, "style", "") == "blur";
  const double w = std::clamp(setting_number(settings, "w", 0.3), 0.02, 1.0);
  // A circle takes `w` for both fractions, yet of different sides: 0.3 of 1920 × 1080 is 576 ×
  // 324, not a square.
  const double h = r.circle ? w : std::clamp(setting_number(settings, "h", 0.3), 0.02, 1.0);
  r.strength = std::clamp(setting_number(settings, "strength", 0.12), 0.03, 0.4);
  r.bw = even_size(w, width);
  r.bh = even_size(h, height);
  r.x = edge(clip.pos_x, width, r.bw);
  r.y = edge(clip.pos_y, height, r.bh);
  return r;
}

std::string mosaic_filter(const EditClip& clip, size_t index, const std::string& label, uint32_t width,
                          uint32_t height, int64_t fps) {
  const MosaicRegion r = mosaic_region(clip, width, height);
  const int64_t m = std::min(r.bw, r.bh);
  std::string effect;
  if (r.blur) {
    int64_t radius = bounded_round(r.strength * m * 1.5, 2, 200);
    // The cap comes last because it may lie below the minimum of 2. For a smaller side of 324,
    // strength 0.4 asks for 194 and gets 324 / 4 = 81.
    radius = std::min(radius, blur_radius_limit(m));
    effect = "boxblur=" + std::to_string(radius) + ":1";
  } else {
    // Shrinking and enlarging without smoothing makes the blocks: at strength 0.12 a 576 × 324
    // region passes through 69 × 39, so a block is about 8 pixels wide.
    const int64_t pw = bounded_round(r.bw * r.strength, 2, r.bw);
    const int64_t ph = bounded_round(r.bh * r.strength, 2, r.bh);
    effect = "scale=" + std::to_string(pw) + ":" + std::to_string(ph) + ",scale=" + std::to_string(r.bw) + ":" +
             std::to_string(r.bh) + ":flags=neighbor";
  }
  std::string mask;
  if (r.circle) {
    // Half the smaller side, so the circle fits a region that is not square. Alpha is 0 outside
    // it, and the quotes keep the expression's commas from ending the filter.
    const double radius = m * 0.5;
    mask = ",format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='if(lte((X-" + fixed(r.bw * 0.5, 1) + ")^2+(Y-" +
           fixed(r.bh * 0.5, 1) + ")^2," + fixed(radius * radius, 1) + "),255,0)'";
  }
  const std::string i = std::to_string(index);
  const FrameSpan shown = frames_shown(clip.start_s, clip.start_s + clip_length(clip), fps);
  const std::string at = std::to_string(r.x) + ":" + std::to_string(r.y);
  return "[" + label + "]split[mb" + i + "][ms" + i + "];[ms" + i + "]crop=" + std::to_string(r.bw) + ":" +
         std::to_string(r.bh) + ":" + at + "," + effect + ",setsar=1" + mask + "[mm" + i + "];[mb" + i + "][mm" + i +
         "]overlay=" + at + ":enable='" + enabled_on(shown, fps) + "'[mo" + i + "];";
}

}  // namespace vistora
