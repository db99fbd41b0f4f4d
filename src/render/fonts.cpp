#include "render/fonts.hpp"

#include <fontconfig/fontconfig.h>

#include <memory>

namespace vistora {

namespace {

const FcChar8* fc_text(const char* s) { return reinterpret_cast<const FcChar8*>(s); }

// The first face in fontconfig's order of preference for `family` that covers
// Simplified Chinese and is face 0 of its file.
std::optional<std::filesystem::path> best_chinese_face(const char* family) {
  std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> pattern(FcPatternCreate(), FcPatternDestroy);
  if (!pattern) return std::nullopt;
  FcPatternAddString(pattern.get(), FC_FAMILY, fc_text(family));
  FcPatternAddString(pattern.get(), FC_LANG, fc_text("zh-cn"));
  FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());
  FcResult result = FcResultNoMatch;
  std::unique_ptr<FcFontSet, decltype(&FcFontSetDestroy)> fonts(
      FcFontSort(nullptr, pattern.get(), FcFalse, nullptr, &result), FcFontSetDestroy);
  if (!fonts) return std::nullopt;
  for (int i = 0; i < fonts->nfont; ++i) {
    FcPattern* font = fonts->fonts[i];
    FcChar8* file = nullptr;
    int index = 0;
    FcLangSet* langs = nullptr;
    if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch) continue;
    if (FcPatternGetInteger(font, FC_INDEX, 0, &index) == FcResultMatch && index != 0) continue;
    if (FcPatternGetLangSet(font, FC_LANG, 0, &langs) != FcResultMatch) continue;
    if (FcLangSetHasLang(langs, fc_text("zh-cn")) != FcLangEqual) continue;
    return std::filesystem::path(reinterpret_cast<const char*>(file));
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> overlay_font_for_char(char32_t c) {
  std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> pattern(FcPatternCreate(), FcPatternDestroy);
  std::unique_ptr<FcCharSet, decltype(&FcCharSetDestroy)> wanted(FcCharSetCreate(), FcCharSetDestroy);
  if (!pattern || !wanted || !FcCharSetAddChar(wanted.get(), c)) return std::nullopt;
  FcPatternAddString(pattern.get(), FC_FAMILY, fc_text("sans-serif"));
  FcPatternAddCharSet(pattern.get(), FC_CHARSET, wanted.get());
  FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());
  FcResult result = FcResultNoMatch;
  std::unique_ptr<FcFontSet, decltype(&FcFontSetDestroy)> fonts(
      FcFontSort(nullptr, pattern.get(), FcFalse, nullptr, &result), FcFontSetDestroy);
  if (!fonts) return std::nullopt;
  for (int i = 0; i < fonts->nfont; ++i) {
    FcPattern* font = fonts->fonts[i];
    FcChar8* file = nullptr;
    int index = 0;
    FcBool scalable = FcFalse, color = FcFalse;
    FcCharSet* chars = nullptr;
    if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch) continue;
    if (FcPatternGetInteger(font, FC_INDEX, 0, &index) == FcResultMatch && index != 0) continue;
    if (FcPatternGetBool(font, FC_SCALABLE, 0, &scalable) != FcResultMatch || !scalable) continue;
    if (FcPatternGetBool(font, FC_COLOR, 0, &color) == FcResultMatch && color) continue;
    if (FcPatternGetCharSet(font, FC_CHARSET, 0, &chars) != FcResultMatch || !FcCharSetHasChar(chars, c)) continue;
    return std::filesystem::path(reinterpret_cast<const char*>(file));
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> overlay_font_default() { return best_chinese_face("sans-serif"); }

std::optional<std::filesystem::path> overlay_font_for_style(std::string_view name) {
  if (name == "songti" || name == "kaiti") return best_chinese_face("serif");
  return overlay_font_default();
}

}  // namespace vistora
