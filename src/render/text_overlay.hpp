#pragma once
// Text and subtitle clips burnt into the picture by the media tool's
// text-drawing filter. Each line of a clip is written to its own file that the
// filter reads with expansion off, so the text never becomes part of the graph.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "render/text_runs.hpp"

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
  double start = 0, end = 0;  // seconds on the timeline: shown from start up to, not including, end
  int64_t fps = 30;           // the output's frame rate
  std::filesystem::path font_file;
  int64_t font_size = 16;
  std::string color;  // already in the filter's notation (`overlay_color`)
  int64_t border = 3;
  double line_height = 0;
};

struct WrittenRun {
  std::filesystem::path file, font;
  int64_t left = 0, top = 0;  // as in `TextRun`
};

// One line: a single run in the text's own face, or the runs it was cut into
// with the whole line's measure.
struct WrittenLine {
  std::vector<WrittenRun> runs;
  int64_t width = 0, height = 0;
};

// A text clip whose lines are written to their files, ready to be drawn.
struct WrittenText {
  DrawText in;
  std::vector<WrittenLine> lines;  // one per non-blank line, in order
};

// Writes each non-blank line of `in.text`, trimmed, to "<stem>_<line>.txt" in
// `folder`; a line with characters its face lacks is cut into runs by face
// (`line_runs`, faces from `face_for`), each run to "<stem>_<line>_<run>.txt".
// Fails with E_IO when a file cannot be written (the files written before
// stay, for the folder's owner to remove).
Result<WrittenText> write_text_lines(const std::filesystem::path& folder, DrawText in,
                                     const FaceForChar& face_for = {});

// Appends one drawing step per run of each line of `text` to `cursor`, the
// lines stacked one line height apart and centred as a block on the position,
// each step ending in the label "txt<counter>". Returns the counter after the
// last step.
size_t draw_text_lines(GraphCursor& cursor, const WrittenText& text, size_t counter);

// A clip's colour in the filter's notation: "#RRGGBB" and "#RRGGBBAA" become
// "0xRRGGBB…", a colour word (letters, optionally "@" and an opacity such as
// "red@0.5") stays as it is, anything else (the empty text included) is "white".
std::string overlay_color(std::string_view text);

}  // namespace vistora
