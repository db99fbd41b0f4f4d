/*
 * Asks fontconfig for faces in order of preference and returns the file of the first one that
 * passes a test. The public lookups build a pattern, from a family with a language or with one
 * character, and hand it to `first_face`, which owns it from then on. The pattern only ranks the
 * faces, so the `fits` test decides whether a face really has what was asked for.
 */
#include "render/fonts.hpp"

#include <fontconfig/fontconfig.h>

#include <memory>

namespace vistora {

namespace {

const FcChar8* fc_text(const char* s) { return reinterpret_cast<const FcChar8*>(s); }

using Pattern = std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)>;

// The file of the first face in fontconfig's order of preference for
// `pattern` that is face 0 of its file and that `fits`.
template <typename Fits>
std::optional<std::filesystem::path> first_face(Pattern pattern, Fits fits) {
  // Both substitutions must come before the sort, which expects a pattern completed by the
  // configuration and the defaults.
  FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());
  FcResult result = FcResultNoMatch;
  // FcFalse keeps faces that add no new characters to those before them; trimming could drop the
  // one face that `fits` would take.
  std::unique_ptr<FcFontSet, decltype(&FcFontSetDestroy)> fonts(
      FcFontSort(nullptr, pattern.get(), FcFalse, nullptr, &result), FcFontSetDestroy);
  if (!fonts) return std::nullopt;
  for (int i = 0; i < fonts->nfont; ++i) {
    FcPattern* font = fonts->fonts[i];
    FcChar8* file = nullptr;
    int index = 0;
    if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch) continue;
    // A face that states no index counts as face 0.
    if (FcPatternGetInteger(font, FC_INDEX, 0, &index) == FcResultMatch && index != 0) continue;
    // `file` points into the font set, so the path copies it before the set is freed.
    if (fits(font)) return std::filesystem::path(reinterpret_cast<const char*>(file));
  }
  return std::nullopt;
}

// The first face for `family` that covers Simplified Chinese.
std::optional<std::filesystem::path> best_chinese_face(const char* family) {
  Pattern pattern(FcPatternCreate(), FcPatternDestroy);
  if (!pattern) return std::nullopt;
  FcPatternAddString(pattern.get(), FC_FAMILY, fc_text(family));
  FcPatternAddString(pattern.get(), FC_LANG, fc_text("zh-cn"));
  return first_face(std::move(pattern), [](FcPattern* font) {
    FcLangSet* langs = nullptr;
    // Only an exact match counts: a face for another Chinese territory gives
    // FcLangDifferentTerritory and is passed over.
    return FcPatternGetLangSet(font, FC_LANG, 0, &langs) == FcResultMatch &&
           FcLangSetHasLang(langs, fc_text("zh-cn")) == FcLangEqual;
  });
}

}  // namespace

std::optional<std::filesystem::path> overlay_font_default() { return best_chinese_face("sans-serif"); }

std::optional<std::filesystem::path> overlay_font_for_style(std::string_view name) {
  if (name == "songti" || name == "kaiti") return best_chinese_face("serif");
  return overlay_font_default();
}

std::optional<std::filesystem::path> overlay_font_for_char(char32_t c) {
  Pattern pattern(FcPatternCreate(), FcPatternDestroy);
  std::unique_ptr<FcCharSet, decltype(&FcCharSetDestroy)> wanted(FcCharSetCreate(), FcCharSetDestroy);
  if (!pattern || !wanted || !FcCharSetAddChar(wanted.get(), c)) return std::nullopt;
  FcPatternAddString(pattern.get(), FC_FAMILY, fc_text("sans-serif"));
  FcPatternAddCharSet(pattern.get(), FC_CHARSET, wanted.get());
  return first_face(std::move(pattern), [c](FcPattern* font) {
    FcBool scalable = FcFalse, color = FcFalse;
    FcCharSet* chars = nullptr;
    // A face that does not say whether it is scalable is refused, while one that says nothing
    // about colour is taken as one-coloured.
    if (FcPatternGetBool(font, FC_SCALABLE, 0, &scalable) != FcResultMatch || !scalable) return false;
    if (FcPatternGetBool(font, FC_COLOR, 0, &color) == FcResultMatch && color) return false;
    return FcPatternGetCharSet(font, FC_CHARSET, 0, &chars) == FcResultMatch && FcCharSetHasChar(chars, c);
  });
}

}  // namespace vistora
