#pragma once
// Mosaic clips: a rectangle, or a circle centred in it, pixelated or blurred
// for the clip's time, laid over the picture before any text.
#include <cstdint>
#include <string>

#include "records/timeline.hpp"

namespace vistora {

// Where a mosaic lies in a frame of the export and how strongly it acts, as
// read from the clip's settings and position.
struct MosaicRegion {
  bool circle = false;
  bool blur = false;
  int64_t bw = 0, bh = 0;  // region size in pixels, even
  int64_t x = 0, y = 0;    // top-left corner, inside the frame
  double strength = 0.12;
};

// The region of `clip` in a `width` × `height` frame. Settings that are not
// JSON, missing or of another type take their defaults; values are limited to
// what the interface offers.
MosaicRegion mosaic_region(const EditClip& clip, uint32_t width, uint32_t height);

// The filter piece of mosaic `index` (counted from 0 over the mosaic clips)
// reading the picture `label` of `fps` frames a second; it ends in the label
// "mo<index>". The mosaic covers the frames from the clip's start up to, not
// including, its end.
std::string mosaic_filter(const EditClip& clip, size_t index, const std::string& label, uint32_t width,
                          uint32_t height, int64_t fps);

}  // namespace vistora
