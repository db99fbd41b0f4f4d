#include "render/picture_segments.hpp"

#include <algorithm>
#include <optional>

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
  for (int64_t m : moments)
    if (m - cuts.back() >= 2) cuts.push_back(m);
  if (cuts.back() != total) {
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
  return static_cast<size_t>((frame - *before <= *after - frame ? before : after) - cuts.begin());
}

// A clip with its times moved onto the cuts, as indexes into them.
struct Placed {
  const PictureClip* clip;
  size_t first, end, opaque;  // segments [first, end); fading in segments before `opaque`
};

std::string frames_text(int64_t frame, int64_t fps) { return fixed(static_cast<double>(frame) / fps, 3); }

}  // namespace

std::string picture_segments(const std::vector<PictureClip>& clips, int64_t total, const SegmentFrame& frame,
                             const SegmentOverlays& overlays) {
  const std::vector<int64_t> cuts = segment_cuts(clips, total);
  const size_t segments = cuts.size() - 1;
  std::vector<Placed> placed;
  for (const auto& c : clips) {
    const size_t first = nearest_cut(cuts, c.from), end = nearest_cut(cuts, c.to);
    if (end > first) placed.push_back({&c, first, end, std::clamp(nearest_cut(cuts, c.opaque_from), first, end)});
  }

  // Per segment, the clips seen: the topmost one that is opaque there (none:
  // black) and the clips fading in above it.
  struct Seen {
    std::optional<size_t> base;  // index into `placed`
    std::vector<size_t> fading;
  };
  std::vector<Seen> seen(segments);
  std::vector<std::vector<bool>> shown(placed.size());
  for (size_t k = 0; k < segments; ++k) {
    for (size_t i = 0; i < placed.size(); ++i) {
      const Placed& p = placed[i];
      if (p.first > k || p.end <= k) continue;
      if (k >= p.opaque) {
        seen[k].base = i;
        seen[k].fading.clear();
      } else {
        seen[k].fading.push_back(i);
      }
    }
  }
  for (size_t i = 0; i < placed.size(); ++i) shown[i].assign(placed[i].end - placed[i].first, false);
  for (size_t k = 0; k < segments; ++k) {
    if (seen[k].base) shown[*seen[k].base][k - placed[*seen[k].base].first] = true;
    for (size_t i : seen[k].fading) shown[i][k - placed[i].first] = true;
  }

  const std::string fps = std::to_string(frame.fps);
  auto part = [](size_t input, size_t k) { return "v" + std::to_string(input) + "s" + std::to_string(k); };
  std::string graph;
  for (size_t i = 0; i < placed.size(); ++i) {
    if (std::none_of(shown[i].begin(), shown[i].end(), [](bool b) { return b; })) continue;
    const Placed& p = placed[i];
    const PictureClip& c = *p.clip;
    const int64_t from = cuts[p.first];
    graph += "[" + std::to_string(c.input) + ":v]setpts=PTS-STARTPTS,fps=" + fps + "," + frame.fit + ",format=yuv420p";
    if (c.lead > 0) graph += ",tpad=start=" + std::to_string(c.lead) + ":start_mode=clone";
    // A source shorter than its clip ends in black, as over the empty canvas.
    // Times come from the frame count: a source with nothing left at the
    // clip's in point gives padding frames without times of their own.
    graph += ",tpad=stop=-1,trim=end_frame=" + std::to_string(cuts[p.end] - from) + ",setpts=(N+" +
             std::to_string(from) + ")/(" + fps + "*TB)";
    if (p.end - p.first > 1) {
      graph += ",segment=frames=";
      for (size_t k = p.first + 1; k < p.end; ++k)
        graph += std::to_string(cuts[k] - from) + (k + 1 < p.end ? "|" : "");
    }
    for (size_t k = p.first; k < p.end; ++k) graph += "[" + part(c.input, k) + "]";
    graph += ";";
    for (size_t k = p.first; k < p.end; ++k)
      if (!shown[i][k - p.first]) graph += "[" + part(c.input, k) + "]nullsink;";
  }

  std::string concat;
  for (size_t k = 0; k < segments; ++k) {
    const int64_t a = cuts[k], b = cuts[k + 1];
    GraphCursor cursor{"", ""};
    if (seen[k].base) {
      cursor.label = part(placed[*seen[k].base].clip->input, k);
    } else {
      cursor.label = "k" + std::to_string(k);
      cursor.graph += "color=c=black:s=" + std::to_string(frame.width) + "x" + std::to_string(frame.height) +
                      ":r=" + fps + ",format=yuv420p,trim=end_frame=" + std::to_string(b - a) + ",setpts=PTS+" +
                      std::to_string(a) + "/(" + fps + "*TB)[" + cursor.label + "];";
    }
    for (size_t i : seen[k].fading) {
      const Placed& p = placed[i];
      const std::string layer = part(p.clip->input, k);
      const int64_t fade_from = cuts[p.first], fade_to = cuts[p.opaque];
      cursor.graph += "[" + layer + "]format=yuva420p,fade=t=in:st=" + frames_text(fade_from, frame.fps) +
                      ":d=" + frames_text(fade_to - fade_from, frame.fps) + ":alpha=1[f" + layer + "];[" +
                      cursor.label + "][f" + layer + "]overlay=eof_action=pass[o" + layer + "];";
      cursor.label = "o" + layer;
    }
    overlays(cursor, a, b);
    graph += cursor.graph + "[" + cursor.label + "]setpts=PTS-STARTPTS[s" + std::to_string(k) + "];";
    concat += "[s" + std::to_string(k) + "]";
  }
  return graph + concat + "concat=n=" + std::to_string(segments) + ":v=1:a=0[vo]";
}

}  // namespace vistora
