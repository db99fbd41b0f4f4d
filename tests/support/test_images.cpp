/*
 * Encodes images into memory with libpng, libjpeg and libwebp, and decodes a JPEG file to RGB. The
 * single-colour encoders take their pixels from filled, with four channels for PNG and three for
 * JPEG and WebP, which drops the alpha. read_jpeg loads a file and hands its bytes to read_into,
 * where a libjpeg error comes back through longjmp and ends as an empty result.
 */
#include "support/test_images.hpp"

#include <jpeglib.h>
#include <png.h>
#include <webp/encode.h>

#include <csetjmp>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace vistora {

namespace {

std::vector<uint8_t> filled(uint32_t width, uint32_t height, Rgba fill, int channels) {
  const uint8_t px[4] = {fill.r, fill.g, fill.b, fill.a};
  std::vector<uint8_t> out(size_t{width} * height * channels);
  // Channels are interleaved: with three of them, byte 4 has 4 % 3 = 1 and is the green of the
  // second pixel.
  for (size_t i = 0; i < out.size(); ++i) out[i] = px[i % channels];
  return out;
}

struct JpegJump {
  // Must stay the first member: libjpeg passes back a pointer to mgr, which jump_back casts to the
  // whole struct.
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

// The default error_exit ends the process, and a replacement must not return to libjpeg, so this
// jumps to the setjmp in read_into.
[[noreturn]] void jump_back(j_common_ptr c) { std::longjmp(reinterpret_cast<JpegJump*>(c->err)->jump, 1); }

// Lives in read_jpeg's frame, not read_into's, so its contents are still defined after the
// longjmp.
struct JpegReader {
  jpeg_decompress_struct info;
  JpegJump err;
};

bool read_into(const std::string& bytes, JpegReader& r, DecodedJpeg& out) {
  r.info.err = jpeg_std_error(&r.err.mgr);
  r.err.mgr.error_exit = jump_back;
  // Set before the first call that can report an error; a later longjmp lands here and frees the
  // decoder.
  if (setjmp(r.err.jump)) {
    jpeg_destroy_decompress(&r.info);
    return false;
  }
  jpeg_create_decompress(&r.info);
  jpeg_mem_src(&r.info, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  jpeg_read_header(&r.info, TRUE);
  out.components = r.info.num_components;
  // Full chroma means that each component's sampling factors equal the largest ones. In 4:2:0 the
  // luma has 2x2 and the chroma 1x1, so the result is false.
  out.full_chroma = true;
  for (int c = 0; c < r.info.num_components; ++c)
    out.full_chroma = out.full_chroma && r.info.comp_info[c].h_samp_factor == r.info.max_h_samp_factor &&
                      r.info.comp_info[c].v_samp_factor == r.info.max_v_samp_factor;
  // Makes a grayscale file come out as three bytes per pixel too, which the size of rgb relies on.
  r.info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&r.info);
  out.width = r.info.output_width;
  out.height = r.info.output_height;
  out.rgb.resize(size_t{out.width} * out.height * 3);
  while (r.info.output_scanline < r.info.output_height) {
    JSAMPROW row = &out.rgb[size_t{r.info.output_scanline} * out.width * 3];
    jpeg_read_scanlines(&r.info, &row, 1);
  }
  jpeg_finish_decompress(&r.info);
  jpeg_destroy_decompress(&r.info);
  return true;
}

}  // namespace

std::string png_bytes(uint32_t width, uint32_t height, Rgba fill) {
  return png_from_pixels(width, height, filled(width, height, fill, 4));
}

std::string png_from_pixels(uint32_t width, uint32_t height, const std::vector<uint8_t>& pixels) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  img.width = width;
  img.height = height;
  img.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // With a null buffer libpng only reports the size needed; the second call does the writing.
  if (!png_image_write_to_memory(&img, nullptr, &size, 0, pixels.data(), 0, nullptr))
    throw std::runtime_error(img.message);
  std::string out(size, '\0');
  if (!png_image_write_to_memory(&img, out.data(), &size, 0, pixels.data(), 0, nullptr))
    throw std::runtime_error(img.message);
  out.resize(size);
  return out;
}

std::string jpeg_bytes(uint32_t width, uint32_t height, Rgba fill) {
  jpeg_compress_struct info;
  jpeg_error_mgr err;
  info.err = jpeg_std_error(&err);
  jpeg_create_compress(&info);
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buf, &size);
  info.image_width = width;
  info.image_height = height;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_start_compress(&info, TRUE);
  auto row_pixels = filled(width, 1, fill, 3);
  // One row pointer serves for the whole height, since the rows are all alike.
  JSAMPROW row = row_pixels.data();
  while (info.next_scanline < height) jpeg_write_scanlines(&info, &row, 1);
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  // jpeg_mem_dest allocated buf and jpeg_destroy_compress leaves it to the caller, so it is copied
  // and then freed.
  std::string out(reinterpret_cast<char*>(buf), size);
  std::free(buf);
  return out;
}

std::string webp_bytes(uint32_t width, uint32_t height, Rgba fill) {
  auto pixels = filled(width, height, fill, 3);
  uint8_t* buf = nullptr;
  size_t size = WebPEncodeLosslessRGB(pixels.data(), static_cast<int>(width), static_cast<int>(height),
                                      static_cast<int>(width * 3), &buf);
  std::string out(reinterpret_cast<char*>(buf), size);
  WebPFree(buf);
  return out;
}

std::string gif_bytes() {
  static const unsigned char gif[] = {
      'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0, 0,
      ',', 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 'D', 1, 0, ';'};
  return std::string(reinterpret_cast<const char*>(gif), sizeof gif);
}

std::string bilevel_png_bytes(uint32_t side) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, size_t n) {
        static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<char*>(data), n);
      },
      nullptr);
  png_set_IHDR(png, info, side, side, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_compression_level(png, 1);
  png_write_info(png, info);
  // One bit per pixel, rounded up to whole bytes: a side of 10 needs (10 + 7) / 8 = 2. The same
  // row is written each time, so the raw image is never held whole.
  std::vector<uint8_t> row((side + 7) / 8, 0);
  for (uint32_t y = 0; y < side; ++y) png_write_row(png, row.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

std::optional<DecodedJpeg> read_jpeg(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  JpegReader reader;
  DecodedJpeg out;
  if (!read_into(bytes, reader, out)) return std::nullopt;
  return out;
}

}  // namespace vistora
