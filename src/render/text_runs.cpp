/*
 * Decides which face draws each character of a line and where each run sits. line_runs groups
 * neighbouring characters of the same face into pieces, measures each piece with FreeType and
 * places it after the advances of those before it. Lines that need no other face return early as
 * one unmeasured run. The library and its faces are opened anew for each call and closed at its
 * end.
 */
#include "render/text_runs.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H

#include <algorithm>
#include <map>
#include <memory>

#include "cloud/utf8.hpp"

namespace vistora {

namespace {

// When FreeType cannot start, `library` stays null, which line_runs checks before it opens a face.
struct FreeTypeLibrary {
  FT_Library library = nullptr;
  FreeTypeLibrary() { FT_Init_FreeType(&library); }
  ~FreeTypeLibrary() { if (library) FT_Done_FreeType(library); }
};

struct FaceCloser {
  void operator()(FT_Face face) const { FT_Done_Face(face); }
};
using Face = std::unique_ptr<FT_FaceRec_, FaceCloser>;

Face open_face(FT_Library library, const std::filesystem::path& file, int64_t size) {
  FT_Face face = nullptr;
  if (FT_New_Face(library, file.c_str(), 0, &face) != 0) return nullptr;
  Face owned(face);
  // `owned` already holds the face, so a failure here closes it. The clamp keeps the size positive
  // and within the range of the cast; width 0 means the same as the height.
  if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(std::clamp<int64_t>(size, 1, 4096))) != 0) return nullptr;
  return owned;
}

bool draws_nothing(char32_t cp) { return (cp >= 0xFE00 && cp <= 0xFE0F) || cp == 0x200D; }

// The bounds start inverted, so the first glyph's box replaces both.
struct Extent {
  int64_t advance = 0, ascent = -32000, descent = 32000;
};

// What the filter makes of `text` with `face`: the pen's advance, kerning
// included (the filter asks the kerning of the character codes), and the
// highest and lowest pixel of the glyphs' boxes.
Extent measure(FT_Face face, const std::u32string& text) {
  Extent e;
  char32_t previous = 0;
  for (char32_t cp : text) {
    // A character that cannot be loaded adds no advance and is passed over for kerning.
    if (FT_Load_Char(face, cp, FT_LOAD_DEFAULT) != 0) continue;
    if (FT_HAS_KERNING(face) && previous != 0) {
      FT_Vector delta{};
      FT_Get_Kerning(face, previous, cp, FT_KERNING_DEFAULT, &delta);
      // FreeType counts in 64ths of a pixel; the shift drops the fraction of each step, so 672
      // units (10.5 pixels) add 10.
      e.advance += delta.x >> 6;
    }
    FT_Glyph glyph = nullptr;
    if (FT_Get_Glyph(face->glyph, &glyph) == 0) {
      FT_BBox box{};
      FT_Glyph_Get_CBox(glyph, FT_GLYPH_BBOX_PIXELS, &box);
      e.ascent = std::max<int64_t>(e.ascent, box.yMax);
      e.descent = std::min<int64_t>(e.descent, box.yMin);
      FT_Done_Glyph(glyph);
    }
    e.advance += face->glyph->advance.x >> 6;
    previous = cp;
  }
  return e;
}

}  // namespace

LineRuns line_runs(std::string_view line, const std::filesystem::path& font, int64_t size,
                   const FaceForChar& face_for) {
  LineRuns whole{{TextRun{std::string(line), font, 0, 0}}, 0, 0};
  // Declared before the faces so that it is destroyed after them: closing the library first would
  // free the faces under their owners.
  FreeTypeLibrary ft;
  if (!ft.library) return whole;
  Face primary = open_face(ft.library, font, size);
  if (!primary) return whole;

  // Each character's face: the line's own where it has the character, else
  // the first face found for it; characters no face has stay with the line's.
  std::map<std::filesystem::path, Face> faces;
  std::vector<std::pair<std::filesystem::path, std::u32string>> pieces;
  for (char32_t cp : code_points(line)) {
    std::filesystem::path face_file = font;
    if (draws_nothing(cp)) {
      // Stays with the character before it and so never opens a piece; at the start of a line it
      // is dropped.
      if (!pieces.empty()) pieces.back().second.push_back(cp);
      continue;
    }
    // Index 0 is FreeType's answer for a character the face lacks.
    if (FT_Get_Char_Index(primary.get(), cp) == 0) {
      if (auto other = face_for ? face_for(cp) : std::nullopt; other && *other != font) {
        auto [at, added] = faces.try_emplace(*other);
        // Each file is opened once per call; a failed open stays in the map as null and is not
        // tried again.
        if (added) at->second = open_face(ft.library, *other, size);
        // The suggested face is used only if it opens and really has the character.
        if (at->second && FT_Get_Char_Index(at->second.get(), cp) != 0) face_file = *other;
      }
    }
    if (pieces.empty() || pieces.back().first != face_file) pieces.push_back({face_file, {}});
    pieces.back().second.push_back(cp);
  }
  // A single piece in another face goes on to be measured, since the caller must learn that face.
  if (pieces.size() <= 1 && (pieces.empty() || pieces.front().first == font)) return whole;

  LineRuns out;
  int64_t ascent = -32000, descent = 32000;
  std::vector<Extent> extents;
  for (auto& [face_file, text] : pieces) {
    std::erase_if(text, draws_nothing);
    FT_Face face = face_file == font ? primary.get() : faces[face_file].get();
    extents.push_back(measure(face, text));
    // `left` is the width so far, taken before this run's own advance is added.
    TextRun run{"", face_file, out.width, 0};
    for (char32_t cp : text) append_utf8(run.text, cp);
    out.width += extents.back().advance;
    ascent = std::max(ascent, extents.back().ascent);
    descent = std::min(descent, extents.back().descent);
    out.runs.push_back(std::move(run));
  }
  // With ascents of 20 and 26 pixels the line's is 26, so the tops are 6 and 0 and both runs share
  // one baseline.
  for (size_t i = 0; i < out.runs.size(); ++i) out.runs[i].top = ascent - extents[i].ascent;
  out.height = ascent - descent;
  return out;
}

}  // namespace vistora
