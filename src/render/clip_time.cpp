#include "render/clip_time.hpp"

#include <cmath>

namespace vistora {

double effective_out(const EditClip& clip) {
  return clip.out_s ? *clip.out_s : std::fmax(clip.src_duration, clip.in_s + 0.1);
}

double clip_length(const EditClip& clip) { return std::fmax(effective_out(clip) - clip.in_s, 0.1); }

}  // namespace vistora
