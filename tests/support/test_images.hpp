#pragma once
// Small images made at test time with the image libraries, and a reader for the
// JPEG thumbnails the media store writes.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vistora {

struct Rgba {
  uint8_t r, g, b, a = 255;
};

// A `width` × `height` image filled with `fill`; PNG keeps the alpha channel.
std::string png_bytes(uint32_t width, uint32_t height, Rgba fill);
// A PNG of the given RGBA pixels, rows top to bottom.
std::string png_from_pixels(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgba);
std::string jpeg_bytes(uint32_t width, uint32_t height, Rgba fill);
std::string webp_bytes(uint32_t width, uint32_t height, Rgba fill);
// A 1×1 GIF.
std::string gif_bytes();

// A complete, valid 1-bit grayscale PNG of `side` × `side` black pixels: tiny
// on disk, huge once decoded.
std::string bilevel_png_bytes(uint32_t side);

struct DecodedJpeg {
  uint32_t width = 0, height = 0;
  int components = 0;
  bool full_chroma = false;  // every component sampled at full resolution (4:4:4)
  std::vector<uint8_t> rgb;
};

std::optional<DecodedJpeg> read_jpeg(const std::filesystem::path& path);

}  // namespace vistora
