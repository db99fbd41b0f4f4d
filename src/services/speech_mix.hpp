#pragma once
// The timeline's sound mixed into one mono 16 kHz MP3 for speech recognition:
// every audible clip placed at its timeline position.
#include <filesystem>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "records/timeline.hpp"

namespace vistora {

// The clips whose sound is heard, in the given order: not subtitles, not
// muted themselves nor on a muted track, and with a media file.
std::vector<EditClip> audible_clips(const std::vector<EditClip>& clips, const std::vector<EditTrack>& tracks);

// The media tool's arguments that mix `audible` (at least one clip) into the
// MP3 file `out`, each clip's sound at its place on the timeline (what lies
// before 0 is cut). Writes the mix's filter graph to "mix_graph.txt" in
// `folder`, which the arguments name. Every clip file is joined to `media_dir`
// through the media path resolver: E_PARAM when one would leave the media
// folder; E_IO when the graph's file cannot be written.
Result<std::vector<std::string>> speech_mix_args(const std::vector<EditClip>& audible,
                                                 const std::filesystem::path& media_dir,
                                                 const std::filesystem::path& folder,
                                                 const std::filesystem::path& out);

}  // namespace vistora
