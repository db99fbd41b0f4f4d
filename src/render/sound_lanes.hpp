#pragma once
// The sound of a render as a few lanes: the clips' sounds that never overlap
// follow one another in one lane, with silence between them, and only the
// lanes are mixed. The work per second of output thus depends on how many
// sounds play at once, not on how many came before.
#include <cstdint>
#include <string>
#include <vector>

namespace vistora {

// One clip's sound on the output, or the part of it that one graph plays.
struct SoundPiece {
  size_t input = 0;      // the input number on the tool's command line
  int64_t from = 0;      // first output sample
  int64_t to = 0;        // output sample after the last; pieces with to <= from are left out
  // Seconds from where the input starts reading (its "-ss", on the file's own
  // clock) to the source moment played at `from`; below 0, silence until the
  // source's sound begins. Sound that the file lacks is silence too, so the
  // piece keeps its place on the clock of the file's picture.
  double skip = 0;
  int64_t offset = 0;    // samples of the clip's sound before `from`, played by another graph
  int64_t length = 0;    // samples of the clip's whole sound, for its fades; 0: it ends at `to`
  int64_t fade_in = 0;   // samples over which the sound rises from silence at its start
  int64_t fade_out = 0;  // samples over which it falls to silence at its end
  double volume = 1.0;
};

// The gain filter of a clip's `volume`, comma included: empty when it is
// within 0.001 of 1, else "volume=" and the volume (0 when not above 0).
std::string gain_text(double volume);

// The graph that plays every piece at its place at `rate` samples per second
// in `layout` ("stereo", "mono") and mixes them into the label "[ao]", padded
// with silence to `total` samples, so that the sound lasts as long as the
// picture; each piece's chain ends in "[a<input>]". Empty when no piece lasts.
std::string sound_lanes(const std::vector<SoundPiece>& pieces, int64_t rate, const std::string& layout,
                        int64_t total);

}  // namespace vistora
