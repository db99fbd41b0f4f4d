/*
 * Checks the drawn application icon by sampling its RGBA bytes instead of comparing it with a
 * stored picture. The tests look at corner transparency, the colour at two points, and mirror
 * symmetry. One test also ties the icon in the app context to the drawing function.
 */
#include "shell/app_icon.hpp"

#include <gtest/gtest.h>

#include "shell/app_context.hpp"

namespace vistora {
namespace {

struct Pixel {
  int r, g, b, a;
};

// Rows follow one another with four bytes to a pixel: at size 32, pixel (1, 2) starts at (2 * 32 +
// 1) * 4 = 260.
Pixel at(const std::vector<uint8_t>& rgba, int size, int x, int y) {
  const uint8_t* p = &rgba[(static_cast<size_t>(y) * size + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

TEST(AppIcon, TheWindowIconIsThirtyTwoPixelsOfRgba) {
  auto context = build_app_context(embedded_assets());
  EXPECT_EQ(context.window_icon.size, 32);
  EXPECT_EQ(context.window_icon.rgba.size(), 4096u);
  EXPECT_EQ(context.window_icon.rgba, draw_app_icon(32));
}

TEST(AppIcon, DrawsALetterOnAnAmberSquareWithClearCorners) {
  for (int size : {16, 32, 128, 256}) {
    auto icon = draw_app_icon(size);
    ASSERT_EQ(icon.size(), static_cast<size_t>(size) * size * 4) << size;
    for (auto [x, y] : {std::pair{0, 0}, {size - 1, 0}, {0, size - 1}, {size - 1, size - 1}})
      EXPECT_EQ(at(icon, size, x, y).a, 0) << size << " corner " << x << "," << y;

    Pixel amber = at(icon, size, size / 2, size / 8);  // above the letter's middle
    EXPECT_EQ(amber.a, 255) << size;
    EXPECT_GT(amber.r, amber.b + 80) << size;

    // Multiplying before dividing matters in integers: size 16 gives row 1120 / 100 = 11, while 70
    // / 100 alone would be 0.
    Pixel letter = at(icon, size, size / 2, size * 70 / 100);  // near the point of the "V"
    EXPECT_EQ(letter.a, 255) << size;
    EXPECT_LT(letter.r, 40) << size;
  }
}

TEST(AppIcon, IsMirrorSymmetricWithSoftEdges) {
  constexpr int size = 64;
  auto icon = draw_app_icon(size);
  bool partly_covered = false;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      // Column 0 pairs with column 63; only alpha is compared, not colour.
      Pixel left = at(icon, size, x, y), right = at(icon, size, size - 1 - x, y);
      EXPECT_EQ(left.a, right.a) << x << "," << y;
      partly_covered = partly_covered || (left.a > 0 && left.a < 255);
    }
  }
  EXPECT_TRUE(partly_covered);
}

}  // namespace
}  // namespace vistora
