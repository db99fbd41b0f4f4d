#include "render/sound_lanes.hpp"

#include <algorithm>
#include <cmath>

#include "render/graph_text.hpp"

namespace vistora {

namespace {

std::string piece_chain(const SoundPiece& p, int64_t rate, const std::string& layout) {
  const int64_t part = p.to - p.from;
  const int64_t whole = p.length > 0 ? p.length : p.offset + part;
  const std::string n = std::to_string(p.input);
  // Timed on the file's clock from the moment played at `from`: the resampler
  // drops what lies before it and fills with silence where the file has no
  // sound yet.
  std::string chain = "[" + n + ":a]" + shifted_pts("asetpts", p.skip) + "aresample=" + std::to_string(rate) +
                      ":first_pts=0,aformat=channel_layouts=" + layout + ",";
  if (p.offset > 0) chain += "asetpts=PTS+" + std::to_string(p.offset) + ",";  // the fades count from the clip's start
  chain += gain_text(p.volume);
  if (p.fade_in > 0 && p.offset < p.fade_in)
    chain += "afade=t=in:ss=0:ns=" + std::to_string(std::min(p.fade_in, whole)) + ",";
  if (p.fade_out > 0) {
    const int64_t fade = std::min(p.fade_out, whole);
    if (p.offset + part > whole - fade)
      chain += "afade=t=out:ss=" + std::to_string(whole - fade) + ":ns=" + std::to_string(fade) + ",";
  }
  // Padded and cut to the exact sample count, so that the pieces after it in
  // its lane keep their places; timed by that count, since a source with
  // nothing left at the clip's in point gives padding without times.
  return chain + "apad,atrim=end_sample=" + std::to_string(part) + ",asetpts=N/SR/TB[a" + n + "];";
}

}  // namespace

std::string gain_text(double volume) {
  if (std::fabs(volume - 1) <= 0.001) return "";
  return "volume=" + fixed(volume > 0 ? volume : 0.0, 3) + ",";
}

std::string sound_lanes(const std::vector<SoundPiece>& pieces, int64_t rate, const std::string& layout,
                        int64_t total) {
  std::vector<const SoundPiece*> order;
  for (const auto& p : pieces)
    if (p.to > p.from) order.push_back(&p);
  if (order.empty()) return "";
  std::stable_sort(order.begin(), order.end(), [](const SoundPiece* a, const SoundPiece* b) { return a->from < b->from; });

  struct Lane {
    int64_t end = 0;
    std::vector<std::string> parts;
  };
  std::vector<Lane> lanes;
  std::string graph;
  size_t gaps = 0;
  for (const SoundPiece* p : order) {
    graph += piece_chain(*p, rate, layout);
    auto lane = std::find_if(lanes.begin(), lanes.end(), [&](const Lane& l) { return l.end <= p->from; });
    if (lane == lanes.end()) lane = lanes.insert(lanes.end(), Lane{});
    if (p->from > lane->end) {
      const std::string gap = "g" + std::to_string(gaps++);
      graph += "anullsrc=r=" + std::to_string(rate) + ":cl=" + layout +
               ",atrim=end_sample=" + std::to_string(p->from - lane->end) + "[" + gap + "];";
      lane->parts.push_back(gap);
    }
    lane->parts.push_back("a" + std::to_string(p->input));
    lane->end = p->to;
  }
  std::string mix;
  for (size_t n = 0; n < lanes.size(); ++n) {
    const auto& parts = lanes[n].parts;
    if (parts.size() == 1) {
      mix += "[" + parts[0] + "]";
      continue;
    }
    for (const auto& part : parts) graph += "[" + part + "]";
    graph += "concat=n=" + std::to_string(parts.size()) + ":v=0:a=1[l" + std::to_string(n) + "];";
    mix += "[l" + std::to_string(n) + "]";
  }
  const std::string padded = "apad=whole_len=" + std::to_string(total) + "[ao]";
  if (lanes.size() == 1) return graph + mix + padded;
  return graph + mix + "amix=inputs=" + std::to_string(lanes.size()) + ":normalize=0:duration=longest," + padded;
}

}  // namespace vistora
