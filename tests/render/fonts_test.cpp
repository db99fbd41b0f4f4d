#include "render/fonts.hpp"

#include <gtest/gtest.h>

namespace vistora {
namespace {

// The machine's setup installs a Chinese face; every lookup must find one.
TEST(OverlayFonts, EveryStyleFindsAChineseFaceThatExists) {
  auto face = overlay_font_default();
  ASSERT_TRUE(face) << "no font for Simplified Chinese: run scripts/setup";
  EXPECT_TRUE(std::filesystem::is_regular_file(*face)) << face->string();
  for (const char* style : {"pingfang", "heiti", "songti", "kaiti", "", "Songti"}) {
    auto styled = overlay_font_for_style(style);
    ASSERT_TRUE(styled) << style;
    EXPECT_TRUE(std::filesystem::is_regular_file(*styled)) << style << ": " << styled->string();
  }
  EXPECT_EQ(overlay_font_for_style("Songti"), face);  // names are compared exactly
}

}  // namespace
}  // namespace vistora
