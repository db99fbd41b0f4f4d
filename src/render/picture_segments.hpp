#pragma once
// The picture of a render as segments laid end to end: between two moments at
// which a clip starts, ends or finishes fading in, a segment shows only what
// is seen (the topmost clip that covers the frame and the clips fading in over
// it), with the mosaics and texts of that time, and the segments are
// concatenated. Each clip's picture is read once per graph and cut into its
// segments, so the work per second of output does not depend on how many
// clips came before. A graph may render any run of consecutive segments: runs
// rendered one after another give the same frames as one graph of them all.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "render/text_overlay.hpp"

namespace vistora {

// A clip's picture on the output, in frames.
struct PictureClip {
  int64_t from = 0;         // first frame shown
  int64_t to = 0;           // frame after the last one
  int64_t opaque_from = 0;  // frames before this one fade in over the picture below
};

// How one graph reads a clip: its input on the tool's command line, and the
// seconds from where that input starts reading (on the file's own clock) to
// the source moment shown at the clip's first frame in the graph; below 0,
// the source's first frame is held until its picture begins.
struct ClipRead {
  size_t input = 0;
  double skip = 0;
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

// The segments of `clips` (in stacking order: later clips cover earlier ones)
// over `total` frames. Moments closer than two frames are merged, so that
// every segment has at least two frames.
class PictureLayout {
 public:
  PictureLayout(const std::vector<PictureClip>& clips, int64_t total);

  size_t segments() const { return cuts_.size() - 1; }
  // The first frame of segment `k`; `cut(segments())` is the total.
  int64_t cut(size_t k) const { return cuts_[k]; }
  // The clips (indexes into the clips given) that segment `k` shows.
  std::vector<size_t> seen_in(size_t k) const;
  // The segments [a, b) through which a graph of the segments [first, end)
  // reads clip `clip`: from the first of them that shows it to the last;
  // nothing when none does.
  std::optional<std::pair<size_t, size_t>> read_span(size_t clip, size_t first, size_t end) const;

  // The graph of the segments [first, end), ending in the label "[vo]" and
  // timed from 0 at the first frame of `first`. `reads` gives, for every clip
  // those segments show, how this graph reads it.
  std::string graph(size_t first, size_t end, const std::vector<std::optional<ClipRead>>& reads,
                    const SegmentFrame& frame, const SegmentOverlays& overlays) const;

 private:
  // A clip with its times moved onto the cuts, as indexes into them.
  struct Placed {
    size_t clip;
    size_t first, end, opaque;  // segments [first, end); fading in segments before `opaque`
  };
  // Per segment, the clips seen: the topmost one that is opaque there (none:
  // black) and the clips fading in above it, as indexes into `placed_`.
  struct Seen {
    std::optional<size_t> base;
    std::vector<size_t> fading;
  };
  bool shows(size_t placed, size_t k) const;

  std::vector<int64_t> cuts_;
  std::vector<Placed> placed_;
  std::vector<std::optional<size_t>> placed_of_;  // per clip given, its entry in `placed_`
  std::vector<Seen> seen_;
};

}  // namespace vistora
