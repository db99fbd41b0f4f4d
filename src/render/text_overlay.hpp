#pragma once
// Text and subtitle clips burnt into the picture by the media tool's
// text-drawing filter. Each line of a clip is written to its own file that the
// filter reads with expansion off, so the text never becomes part of the graph.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace vistora {

// The picture chain being built: the graph text so far and the label of the
// picture it ends in.
struct GraphCursor {
  std::string graph;
  std::string label;
};

// One text or subtitle clip as it is drawn.
struct DrawText {
  std::string stem;  // names the line files: "<stem>_<line>.txt"
  std::string text;
  double x = 0.5, y = 0.88;  // centre as fractions of the frame; limited to 0 … 1
  double start = 0, end = 0;  // seconds on the timeline
  std::filesystem::path font_file;
  int64_t font_size = 16;
  std::string color;  // already in the filter's notation (`overlay_color`)
  int64_t border = 3;
  double line_height = 0;
};

// Appends one drawing step per non-blank line of `in.text` to `cursor`, the
// lines stacked one line height apart and centred as a block on the position,
// each step ending in the label "txt<counter>". Writes each line, trimmed, to
// its file in `folder`. Returns the counter after the last line drawn; fails
// with E_IO when a line file cannot be written (the steps appended before stay).
Result<size_t> drawtext_lines(GraphCursor& cursor, const std::filesystem::path& folder, const DrawText& in,
                              size_t counter);

// A clip's colour in the filter's notation: "#RRGGBB" and "#RRGGBBAA" become
// "0xRRGGBB…", a colour word (letters, optionally "@" and an opacity such as
// "red@0.5") stays as it is, anything else (the empty text included) is "white".
std::string overlay_color(std::string_view text);

}  // namespace vistora
