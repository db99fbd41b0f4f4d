#pragma once
// How long a clip plays in the export; the same rule for every kind of clip.
#include "records/timeline.hpp"

namespace vistora {

// `out_s` when set; otherwise the larger of the source length and `in_s` + 0.1.
double effective_out(const EditClip& clip);

// The larger of (effective out point − `in_s`) and 0.1. NaN operands are
// ignored wherever a larger or smaller value is taken.
double clip_length(const EditClip& clip);

}  // namespace vistora
