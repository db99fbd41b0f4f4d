/*
 * Cuts the timeline into segments within which the same clips are seen, and writes the filter
 * graph that draws a range of them. The constructor snaps clip times to the cuts and works out for
 * each segment one opaque base and the clips fading in above it. `read_span` tells which part of a
 * clip a range needs, and `graph` uses it to read each needed input once, split it at the cuts,
 * stack the layers per segment and concatenate the results. Until that last step, times count from
 * the start of the whole timeline, so fades and overlays need no shift per segment.
 */
#include "render/picture_segments.hpp"

#include <algorithm>

#include "render/graph_text.hpp"

namespace vistora {

namespace {

// The frames at which the picture changes, 0 and `total` included, no two
// closer than two frames: the concatenation times a segment by the spacing
// of its frames and cannot time one of a single frame.
std::vector<int64_t> segment_cuts(const std::vector<PictureClip>& clips, int64_t total) {
  std::vector<int64_t> moments{0, total};
  for (const auto& c : clips)
    for (int64_t m : {c.from, c.to, c.opaque_from}) moments.push_back(std::clamp<int64_t>(m, 0, total));
  std::sort(moments.begin(), moments.end());
  std::vector<int64_t> cuts{0};
  // A moment too close to the last cut is dropped: 0, 1, 50, 100 gives the cuts 0, 50, 100.
  for (int64_t m : moments)
    if (m - cuts.back() >= 2) cuts.push_back(m);
  if (cuts.back() != total) {
    // The last cut must be `total`, so a cut one frame before it moves there: 0, 99 becomes 0,
    // 100. A timeline of one frame still gets its single segment 0, 1.
    if (cuts.size() > 1 && total - cuts.back() < 2) cuts.back() = total;
    else cuts.push_back(total);
  }
  return cuts;
}

// The cut nearest to `frame` (the earlier one on a tie).
size_t nearest_cut(const std::vector<int64_t>& cuts, int64_t frame) {
  auto after = std::lower_bound(cuts.begin(), cuts.end(), frame);
  if (after == cuts.end()) return cuts.size() - 1;
  if (after == cuts.begin()) return 0;
  auto before = after - 1;
  // With cuts 0, 50 and 100, frame 75 is 25 from both neighbours and goes to 50.
  return static_cast<size_t>((frame - *before <= *after - frame ? before : after) - cuts.begin());
}

std::string frames_text(int64_t frame, int64_t fps) { return fixed(static_cast<double>(frame) / fps, 3); }

}  // namespace

// There is one segment fewer than cuts. `cuts_` must be declared before `seen_`, which is sized
// from it.
PictureLayout::PictureLayout(const std::vector<PictureClip>& clips, int64_t total)
    : cuts_(segment_cuts(clips, total)), placed_of_(clips.size()), seen_(cuts_.size() - 1) {
  for (size_t i = 0; i < clips.size(); ++i) {
    const PictureClip& c = clips[i];
    const size_t first = nearest_cut(cuts_, c.from), end = nearest_cut(cuts_, c.to);
    // A clip whose ends snap to the same cut covers no segment. Its `placed_of_` entry stays
    // empty, which `read_span` relies on.
    if (end <= first) continue;
    placed_of_[i] = placed_.size();
    // `opaque` equal to `first` means no fade, and equal to `end` means that the clip is not
    // opaque in any segment.
    placed_.push_back({i, first, end, std::clamp(nearest_cut(cuts_, c.opaque_from), first, end)});
  }
  // Later clips lie on top. An opaque one becomes the base and discards what was gathered below
  // it; a fading one leaves that visible and is added above.
  for (size_t i = 0; i < placed_.size(); ++i) {
    const Placed& p = placed_[i];
    for (size_t k = p.first; k < p.end; ++k) {
      if (k >= p.opaque) {
        seen_[k].base = i;
        seen_[k].fading.clear();
      } else {
        seen_[k].fading.push_back(i);
      }
    }
  }
}

bool PictureLayout::shows(size_t placed, size_t k) const {
  return seen_[k].base == placed || std::find(seen_[k].fading.begin(), seen_[k].fading.end(), placed) !=
                                        seen_[k].fading.end();
}

// Ordered from bottom to top.
std::vector<size_t> PictureLayout::seen_in(size_t k) const {
  std::vector<size_t> clips;
  if (seen_[k].base) clips.push_back(placed_[*seen_[k].base].clip);
  for (size_t i : seen_[k].fading) clips.push_back(placed_[i].clip);
  return clips;
}

std::optional<std::pair<size_t, size_t>> PictureLayout::read_span(size_t clip, size_t first, size_t end) const {
  if (!placed_of_[clip]) return std::nullopt;
  const size_t i = *placed_of_[clip];
  const Placed& p = placed_[i];
  std::optional<std::pair<size_t, size_t>> span;
  for (size_t k = std::max(p.first, first); k < std::min(p.end, end); ++k) {
    if (!shows(i, k)) continue;
    if (!span) span = {k, k + 1};
    // The span runs from the first to the last segment where the clip is seen. Segments between
    // them where another clip hides it stay inside, as the input is read in one go.
    span->second = k + 1;
  }
  return span;
}

// `reads` is indexed by clip and must hold a value for each clip that `read_span` finds in this
// range.
std::string PictureLayout::graph(size_t first, size_t end, const std::vector<std::optional<ClipRead>>& reads,
                                 const SegmentFrame& frame, const SegmentOverlays& overlays) const {
  const std::string fps = std::to_string(frame.fps);
  auto part = [&](size_t placed, size_t k) {
    return "v" + std::to_string(reads[placed_[placed].clip]->input) + "s" + std::to_string(k);
  };
  std::string graph;
  for (size_t i = 0; i < placed_.size(); ++i) {
    const auto span = read_span(placed_[i].clip, first, end);
    if (!span) continue;
    const auto [a, b] = *span;
    const ClipRead& read = *reads[placed_[i].clip];
    // Trim and split points count from here, while the new timestamps add it back. With cuts 0,
    // 50, 120, 200 and a span over the last two segments, 150 frames are kept, split at 70, and
    // numbered from 50.
    const int64_t from = cuts_[a];
    // Timed from the source moment of the clip's first frame here; the rate
    // filter holds the source's first frame until its picture begins. A
    // source shorter than its clip ends in black, as over the empty canvas,
    // and times come from the frame count: a source with nothing left at the
    // clip's in point gives padding frames without times of their own.
    graph += "[" + std::to_string(read.input) + ":v]" + shifted_pts("setpts", read.skip) + "fps=" + fps +
             ":start_time=0," + frame.fit + ",format=yuv420p,tpad=stop=-1,trim=end_frame=" +
             std::to_string(cuts_[b] - from) + ",setpts=(N+" + std::to_string(from) + ")/(" + fps + "*TB)";
    if (b - a > 1) {
      graph += ",segment=frames=";
      for (size_t k = a + 1; k < b; ++k) graph += std::to_string(cuts_[k] - from) + (k + 1 < b ? "|" : "");
    }
    for (size_t k = a; k < b; ++k) graph += "[" + part(i, k) + "]";
    graph += ";";
    // The split gives an output for hidden segments too, and a graph may not leave an output
    // unconnected.
    for (size_t k = a; k < b; ++k)
      if (!shows(i, k)) graph += "[" + part(i, k) + "]nullsink;";
  }

  std::string concat;
  for (size_t k = first; k < end; ++k) {
    const int64_t from = cuts_[k], to = cuts_[k + 1];
    GraphCursor cursor{"", ""};
    if (seen_[k].base) {
      cursor.label = part(*seen_[k].base, k);
    } else {
      // With no opaque clip, a black canvas of the segment's length is the base, given timeline
      // times like the clips' parts.
      cursor.label = "k" + std::to_string(k);
      cursor.graph += "color=c=black:s=" + std::to_string(frame.width) + "x" + std::to_string(frame.height) +
                      ":r=" + fps + ",format=yuv420p,trim=end_frame=" + std::to_string(to - from) + ",setpts=PTS+" +
                      std::to_string(from) + "/(" + fps + "*TB)[" + cursor.label + "];";
    }
    for (size_t i : seen_[k].fading) {
      const Placed& p = placed_[i];
      const std::string layer = part(i, k);
      // The fade runs between the snapped cuts, not the clip's own times. Cuts 50 and 75 at 25
      // frames a second give st=2.000 and d=1.000; where another cut divides the fade, each piece
      // gets the same values and carries on from the alpha before it.
      const int64_t fade_from = cuts_[p.first], fade_to = cuts_[p.opaque];
      cursor.graph += "[" + layer + "]format=yuva420p,fade=t=in:st=" + frames_text(fade_from, frame.fps) +
                      ":d=" + frames_text(fade_to - fade_from, frame.fps) + ":alpha=1[f" + layer + "];[" +
                      cursor.label + "][f" + layer + "]overlay=eof_action=pass[o" + layer + "];";
      cursor.label = "o" + layer;
    }
    // The callback may add filters and move the label, so the label is read afterwards. It must
    // run before the times are reset, as `from` and `to` are timeline frames.
    overlays(cursor, from, to);
    // Each segment starts at 0 for the concatenation, which puts them one after another itself.
    graph += cursor.graph + "[" + cursor.label + "]setpts=PTS-STARTPTS[s" + std::to_string(k) + "];";
    concat += "[s" + std::to_string(k) + "]";
  }
  // The labels stand directly before the filter that reads them, and their number must equal `n`.
  // "[vo]" is the label that `run_arguments` maps.
  return graph + concat + "concat=n=" + std::to_string(end - first) + ":v=1:a=0[vo]";
}

}  // namespace vistora
