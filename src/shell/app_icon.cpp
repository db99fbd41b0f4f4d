#include "shell/app_icon.hpp"

#include <algorithm>
#include <cmath>

namespace vistora {

namespace {

struct Point {
  double x, y;
};

struct Colour {
  double r, g, b;
};

// The page's accent and the dark end of the account badge's gradient, and the
// page background for the letter.
constexpr Colour kLight{0xe8, 0xa3, 0x3d};
constexpr Colour kDark{0x8a, 0x5a, 0x1d};
constexpr Colour kLetter{0x11, 0x12, 0x16};

// All shapes live in the unit square, y downwards.
constexpr double kMargin = 1.0 / 32;
constexpr double kCorner = 0.22;
constexpr Point kLeftTop{0.29, 0.28}, kRightTop{0.71, 0.28}, kBottom{0.5, 0.74};
constexpr double kStroke = 0.065;  // half the letter's stroke width

bool in_rounded_square(Point p) {
  double lo = kMargin + kCorner, hi = 1 - kMargin - kCorner;
  double dx = std::max({lo - p.x, 0.0, p.x - hi});
  double dy = std::max({lo - p.y, 0.0, p.y - hi});
  if (p.x < kMargin || p.x > 1 - kMargin || p.y < kMargin || p.y > 1 - kMargin) return false;
  return dx * dx + dy * dy <= kCorner * kCorner;
}

double distance_to_segment(Point p, Point a, Point b) {
  double vx = b.x - a.x, vy = b.y - a.y;
  double t = std::clamp(((p.x - a.x) * vx + (p.y - a.y) * vy) / (vx * vx + vy * vy), 0.0, 1.0);
  double dx = p.x - (a.x + t * vx), dy = p.y - (a.y + t * vy);
  return std::sqrt(dx * dx + dy * dy);
}

bool in_letter(Point p) {
  return distance_to_segment(p, kLeftTop, kBottom) <= kStroke || distance_to_segment(p, kRightTop, kBottom) <= kStroke;
}

Colour background_at(Point p) {
  double t = std::clamp((p.x + p.y) / 2, 0.0, 1.0);  // along the diagonal, top left to bottom right
  return {kLight.r + (kDark.r - kLight.r) * t, kLight.g + (kDark.g - kLight.g) * t,
          kLight.b + (kDark.b - kLight.b) * t};
}

}  // namespace

std::vector<uint8_t> draw_app_icon(int size) {
  constexpr int kSamples = 4;  // per axis and pixel
  std::vector<uint8_t> out(static_cast<size_t>(size) * size * 4);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      double r = 0, g = 0, b = 0, covered = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          Point p{(x + (sx + 0.5) / kSamples) / size, (y + (sy + 0.5) / kSamples) / size};
          if (!in_rounded_square(p)) continue;
          Colour c = in_letter(p) ? kLetter : background_at(p);
          r += c.r, g += c.g, b += c.b, covered += 1;
        }
      }
      uint8_t* px = &out[(static_cast<size_t>(y) * size + x) * 4];
      if (covered > 0) {
        // Colours averaged over the covered samples only: straight alpha.
        px[0] = static_cast<uint8_t>(std::lround(r / covered));
        px[1] = static_cast<uint8_t>(std::lround(g / covered));
        px[2] = static_cast<uint8_t>(std::lround(b / covered));
      }
      px[3] = static_cast<uint8_t>(std::lround(255 * covered / (kSamples * kSamples)));
    }
  }
  return out;
}

}  // namespace vistora
