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

std::optional<std::filesystem::path> overlay_font_default() { return best_chinese_face("sans-serif"); }

std::optional<std::filesystem::path> overlay_font_for_style(std::string_view name) {
  if (name == "songti" || name == "kaiti") return best_chinese_face("serif");
  return overlay_font_default();
}

}  // namespace vistora
