/*
 * Selects the clips that can be heard and prepares their mix as an argument list plus a filter
 * graph file; it starts no process itself. Each clip becomes one input and one SoundPiece measured
 * in samples, sound_lanes turns the pieces into the graph, and the graph is written before the
 * arguments that name it are returned.
 */
#include "services/speech_mix.hpp"

#include <algorithm>
#include <set>

#include "cloud/utf8.hpp"
#include "core/paths.hpp"
#include "render/clip_time.hpp"
#include "render/graph_text.hpp"
#include "render/sound_lanes.hpp"

namespace vistora {

namespace {

// Has to agree with the literal "16000" given after "-ar" below, which does not follow this
// constant.
constexpr int64_t kMixRate = 16000;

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
                                                 const std::filesystem::path& folder,
                                                 const std::filesystem::path& out) {
  std::vector<std::string> args{"-y"};
  std::vector<SoundPiece> pieces;
  int64_t total = 0;
  for (size_t i = 0; i < audible.size(); ++i) {
    const EditClip& c = audible[i];
    std::filesystem::path file = TRY(resolve_media_path(media_dir, c.file_path));
    const ClipWindow w = clip_window(c, 0);
    // `input` is the clip's index because each clip adds exactly one "-i"; leaving a clip out of
    // the arguments would shift the numbers of all later inputs.
    SoundPiece p{.input = i, .from = output_steps(w.from, kMixRate), .to = output_steps(w.to, kMixRate),
                 .volume = c.volume};
    // Uses the start already rounded to a sample, so the source position matches where the piece
    // is placed: sample 24000 is asked for as 1.5 s.
    const double wanted = source_time(c, static_cast<double>(p.from) / kMixRate);
    const double read_from = read_point(wanted);
    // "-ss" must stand before its "-i" to seek in that input. What remains between the seek point
    // and the wanted time is left to `skip`.
    if (read_from > 0) args.insert(args.end(), {"-ss", fixed(read_from, 3)});
    args.insert(args.end(), {"-i", repair_utf8(file.string())});
    p.skip = wanted - read_from;
    pieces.push_back(p);
    total = std::max(total, p.to);
  }
  std::string graph = sound_lanes(pieces, kMixRate, "mono", total);
  // Every clip lasts at least a tenth of a second, so the mix is never empty.
  const auto graph_file = folder / "mix_graph.txt";
  TRY(write_graph_file(graph_file, graph));
  args.insert(args.end(), {"-filter_complex_script", repair_utf8(graph_file.string()), "-map", "[ao]", "-ac", "1",
                           "-ar", "16000", "-c:a", "libmp3lame", "-q:a", "5", repair_utf8(out.string())});
  return args;
}

}  // namespace vistora
