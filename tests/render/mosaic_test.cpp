/*
 * Checks how a mosaic clip's JSON settings and position become a region in pixels, and how that
 * region becomes a piece of filter graph. The pieces are compared as text for a 720x1280 frame at
 * 30 frames a second. Settings that are missing, unreadable or of the wrong type fall back to
 * defaults, and numbers out of range are limited.
 */
#include "render/mosaic.hpp"

#include <gtest/gtest.h>

namespace vistora {
namespace {

// Starting at 1 s and lasting 2, the clip is enabled from 0.9833 to 2.9833, half a frame early.
EditClip mosaic(std::string settings, double x = 0.5, double y = 0.5) {
  EditClip c;
  c.kind = "mosaic";
  c.text = std::move(settings);
  c.pos_x = x;
  c.pos_y = y;
  c.start_s = 1;
  c.in_s = 0;
  c.out_s = 2;
  return c;
}

TEST(MosaicRegion, SizesPositionsAndLimitsOnAPortraitFrame) {
  // 0.3 of 720 × 1280 is 216 × 384, centred at (720 - 216) / 2 = 252. For a circle, h 0.9 changes
  // nothing.
  const struct {
    std::string settings;
    double x, y;
    int64_t bw, bh, left, top;
  } cases[] = {
      {R"({"shape":"rect","w":0.3,"h":0.3,"strength":0.12,"style":"pixel"})", 0.5, 0.5, 216, 384, 252, 448},
      {"not json at all", 0.5, 0.5, 216, 384, 252, 448},
      {"[1,2]", 0.5, 0.5, 216, 384, 252, 448},
      {R"({"w":0.001})", 0.5, 0.5, 14, 384, 353, 448},
      {R"({"w":5,"h":"big"})", 0.5, 0.5, 720, 384, 0, 448},
      {R"({})", 0.0, 0.5, 216, 384, 0, 448},
      {R"({})", 1.0, 1.0, 216, 384, 504, 896},
      {R"({"shape":"circle","w":0.3,"h":0.9})", 0.5, 0.5, 216, 384, 252, 448},
  };
  for (const auto& c : cases) {
    auto r = mosaic_region(mosaic(c.settings, c.x, c.y), 720, 1280);
    EXPECT_EQ(r.bw, c.bw) << c.settings;
    EXPECT_EQ(r.bh, c.bh) << c.settings;
    EXPECT_EQ(r.x, c.left) << c.settings;
    EXPECT_EQ(r.y, c.top) << c.settings;
  }
}

TEST(MosaicRegion, StrengthIsLimitedAndIntegersAreNumbers) {
  EXPECT_DOUBLE_EQ(mosaic_region(mosaic(R"({"strength":1})"), 720, 1280).strength, 0.4);
  EXPECT_DOUBLE_EQ(mosaic_region(mosaic(R"({"strength":0})"), 720, 1280).strength, 0.03);
  EXPECT_DOUBLE_EQ(mosaic_region(mosaic(R"({"strength":true})"), 720, 1280).strength, 0.12);
}

TEST(MosaicFilter, DefaultPixelationPiece) {
  // Scaling down to 0.12 of the size, 26:46, and back up without smoothing makes the blocks.
  EXPECT_EQ(mosaic_filter(mosaic("{}"), 0, "b1", 720, 1280, 30),
            "[b1]split[mb0][ms0];[ms0]crop=216:384:252:448,scale=26:46,scale=216:384:flags=neighbor,setsar=1[mm0];"
            "[mb0][mm0]overlay=252:448:enable='between(t,0.9833,2.9833)'[mo0];");
}

TEST(MosaicFilter, CircleMaskKeepsADiscOfTheSmallerSideCentredInTheRegion) {
  // 108 and 192 are the region's centre, and 11664 is the square of 108, half the smaller side.
  const auto piece = mosaic_filter(mosaic(R"({"shape":"circle"})"), 2, "mo1", 720, 1280, 30);
  EXPECT_NE(piece.find("[mo1]split[mb2][ms2];[ms2]crop=216:384:252:448,"), std::string::npos) << piece;
  EXPECT_NE(piece.find(",setsar=1,format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':"
                       "a='if(lte((X-108.0)^2+(Y-192.0)^2,11664.0),255,0)'[mm2];"),
            std::string::npos)
      << piece;
}

TEST(MosaicFilter, BlurRadiusStaysWithinWhatTheToolAcceptsForTheRegion) {
  const struct {
    std::string settings;
    const char* effect;
  } cases[] = {
      // 0.4 × 216 × 1.5 = 129.6, more than a quarter of the smaller side (54)
      {R"({"style":"blur","strength":0.4})", "boxblur=54:1"},
      // 0.12 × 216 × 1.5 = 38.9
      {R"({"style":"blur"})", "boxblur=39:1"},
      // a 14 px wide region: 0.63 rounds to 1 and is raised to 2; the limit is 3
      {R"({"style":"blur","strength":0.03,"w":0.001})", "boxblur=2:1"},
  };
  for (const auto& c : cases) {
    const auto piece = mosaic_filter(mosaic(c.settings), 0, "base", 720, 1280, 30);
    EXPECT_NE(piece.find(std::string(",") + c.effect + ",setsar=1[mm0]"), std::string::npos) << piece;
  }
}

}  // namespace
}  // namespace vistora
