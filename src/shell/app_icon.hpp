#pragma once
// The program's icon: an amber rounded square carrying a dark "V". It is drawn
// rather than kept as a picture file, so the window icon and the desktop
// entry's icons of every size come from this one drawing.
#include <cstdint>
#include <vector>

namespace vistora {

// The icon at `size` × `size` pixels (`size` ≥ 1) as 8-bit RGBA, rows from the
// top, 4 × size × size bytes. Edges are anti-aliased; the corners outside the
// rounded square are fully transparent.
std::vector<uint8_t> draw_app_icon(int size);

}  // namespace vistora
