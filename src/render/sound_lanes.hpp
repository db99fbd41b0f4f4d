#pragma once
// The sound of a render as a few lanes: the clips' sounds that never overlap
// follow one another in one lane, with silence between them, and only the
// lanes are mixed. The work per second of output thus depends on how many
// sounds play at once, not on how many came before.
#include <cstdint>
#include <string>
#include <vector>

namespace vistora {

// One clip's sound on the output. Its input already starts at the right
// source point (the command line's "-ss").
struct SoundPiece {
  size_t input = 0;      // the input number on the tool's command line
  int64_t from = 0;      // first output sample
  int64_t to = 0;        // output sample after the last; pieces with to <= from are left out
  int64_t lead = 0;      // samples of silence before the source's sound
  int64_t fade_in = 0;   // samples over which the sound rises from silence
  int64_t fade_out = 0;  // samples over which it falls to silence at its end
  double volume = 1.0;
};

// The gain filter of a clip's `volume`, comma included: empty when it is
// within 0.001 of 1, else "volume=" and the volume (0 when not above 0).
std::string gain_text(double volume);

// The graph that plays every piece at its place at `rate` samples per second
// in `layout` ("stereo", "mono") and mixes them into the label "[ao]"; each
// piece's chain ends in "[a<input>]". Empty when no piece lasts.
std::string sound_lanes(const std::vector<SoundPiece>& pieces, int64_t rate, const std::string& layout);

}  // namespace vistora
