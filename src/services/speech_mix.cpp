#include "services/speech_mix.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <set>

#include "cloud/utf8.hpp"
#include "core/paths.hpp"
#include "render/clip_time.hpp"
#include "render/graph_text.hpp"

namespace vistora {

namespace {

// A timeline start as the delay of the clip's sound, in whole milliseconds.
int64_t delay_ms(double start_s) {
  double ms = std::round(start_s * 1000.0);
  if (!(ms > 0)) return 0;
  if (ms >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(ms);
}

}  // namespace

std::vector<EditClip> audible_clips(const std::vector<EditClip>& clips, const std::vector<EditTrack>& tracks) {
  std::set<int64_t> muted_tracks;
  for (const auto& t : tracks)
    if (t.muted != 0) muted_tracks.insert(t.idx);
  std::vector<EditClip> out;
  for (const auto& c : clips)
    if (c.kind != "subtitle" && !muted_tracks.contains(c.track) && c.muted == 0 && !c.file_path.empty())
      out.push_back(c);
  return out;
}

Result<std::vector<std::string>> speech_mix_args(const std::vector<EditClip>& audible,
                                                 const std::filesystem::path& media_dir,
                                                 const std::filesystem::path& out) {
  std::vector<std::string> args{"-y"};
  std::string graph, labels;
  for (size_t i = 0; i < audible.size(); ++i) {
    const EditClip& c = audible[i];
    std::filesystem::path file = TRY(resolve_media_path(media_dir, c.file_path));
    args.insert(args.end(), {"-ss", fixed(c.in_s, 3), "-i", repair_utf8(file.string())});
    std::string volume = std::abs(c.volume - 1.0) > 0.001 ? "volume=" + fixed(std::max(c.volume, 0.0), 3) + "," : "";
    std::string label = "[a" + std::to_string(i) + "]";
    graph += "[" + std::to_string(i) + ":a]atrim=duration=" + fixed(clip_length(c), 3) +
             ",asetpts=PTS-STARTPTS,aresample=16000," + volume + "adelay=" + std::to_string(delay_ms(c.start_s)) +
             ":all=1" + label + ";";
    labels += label;
  }
  graph += labels + "amix=inputs=" + std::to_string(audible.size()) + ":normalize=0:duration=longest[ao]";
  args.insert(args.end(), {"-filter_complex", graph, "-map", "[ao]", "-ac", "1", "-ar", "16000", "-c:a", "libmp3lame",
                           "-q:a", "5", repair_utf8(out.string())});
  return args;
}

}  // namespace vistora
