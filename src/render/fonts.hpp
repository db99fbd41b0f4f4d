#pragma once
// The font files that titles and subtitles are drawn with, found through
// fontconfig. The drawing filter always opens face 0 of a file, so only such
// faces count; a text's own face must show Simplified Chinese.
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

namespace vistora {

// The face for subtitles and for titles without a font of their own: the best
// sans-serif match; nothing when the machine has no suitable face.
std::optional<std::filesystem::path> overlay_font_default();

// The face for a title's font name: "songti" and "kaiti" ask for a serif face,
// "heiti", "pingfang" and any other name for a sans-serif one; either falls back
// to any suitable face. Nothing when the machine has none.
std::optional<std::filesystem::path> overlay_font_for_style(std::string_view name);

// A face for a character that the text's own face lacks (emoji, symbols):
// the first face in fontconfig's order that has it, is face 0 of its file and
// is drawn from outlines in one colour, as the drawing filter can only draw
// those. Nothing when the machine has none.
std::optional<std::filesystem::path> overlay_font_for_char(char32_t c);

// The lookups as the render plan uses them, so tests can stand in a
// machine with other fonts or none.
struct OverlayFonts {
  std::function<std::optional<std::filesystem::path>()> default_font = overlay_font_default;
  std::function<std::optional<std::filesystem::path>(std::string_view)> for_style = overlay_font_for_style;
  std::function<std::optional<std::filesystem::path>(char32_t)> for_char = overlay_font_for_char;
};

}  // namespace vistora
