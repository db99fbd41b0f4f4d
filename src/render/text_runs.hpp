#pragma once
// A line of a title or subtitle cut into runs by face. The text-drawing filter
// draws with one font file, and the Chinese faces have no emoji or many
// symbols, so characters the line's face lacks are drawn by a face that has
// them, each run placed where it falls in the whole line.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vistora {

struct TextRun {
  std::string text;
  std::filesystem::path font;
  int64_t left = 0;  // pixels from the line's left edge to the run's pen origin
  int64_t top = 0;   // pixels from the line's top to the run's own top, so the baselines agree
};

struct LineRuns {
  std::vector<TextRun> runs;
  int64_t width = 0;   // the whole line's advance, in pixels
  int64_t height = 0;  // from the line's highest point to its lowest, in pixels
};

// The face that has a character the line's own face lacks; nothing when no
// face of the machine has it.
using FaceForChar = std::function<std::optional<std::filesystem::path>(char32_t)>;

// `line` (UTF-8) drawn with `font` at `size` pixels, measured as the filter
// measures: the glyphs' advances and pixel boxes. One run of the whole line
// when `font` has every character, when no other face has the missing ones,
// or when `font` cannot be read (then nothing is measured and the sizes are 0).
// Variation selectors and joiners, which draw nothing, are left out of split
// lines.
LineRuns line_runs(std::string_view line, const std::filesystem::path& font, int64_t size,
                   const FaceForChar& face_for);

}  // namespace vistora
