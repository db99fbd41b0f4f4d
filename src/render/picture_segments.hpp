#pragma once
// The picture of a render as segments laid end to end: between two moments at
// which a clip starts, ends or finishes fading in, a segment shows only what
// is seen (the topmost clip that covers the frame and the clips fading in over
// it), with the mosaics and texts of that time, and the segments are
// concatenated. Each clip's picture is read once and cut into its segments,
// so the work per second of output does not depend on how many clips came
// before.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "render/text_overlay.hpp"

namespace vistora {

// A clip's picture on the output, in frames.
struct PictureClip {
  size_t input = 0;         // the input number on the tool's command line
  int64_t from = 0;         // first frame shown
  int64_t to = 0;           // frame after the last one
  int64_t opaque_from = 0;  // frames before this one fade in over the picture below
  int64_t lead = 0;         // frames holding the source's first frame
};

// Draws what lies over the pictures during the frames [from, to) onto
// `cursor` (mosaics, then texts, with their own times on the output).
using SegmentOverlays = std::function<void(GraphCursor& cursor, int64_t from, int64_t to)>;

// What the segments are made of: the output frame and rate, and the fit chain
// that scales a clip's picture into the frame.
struct SegmentFrame {
  uint32_t width = 0, height = 0;
  int64_t fps = 30;
  std::string fit;
};

// The picture graph of `clips` (in stacking order: later clips cover earlier
// ones) over `total` frames, ending in the label "[vo]". Moments closer than
// two frames are merged, so that every segment has at least two frames.
std::string picture_segments(const std::vector<PictureClip>& clips, int64_t total, const SegmentFrame& frame,
                             const SegmentOverlays& overlays);

}  // namespace vistora
