// vistora-draw-icon: writes the program's icon as a PNG file, for the desktop
// entry's icons made at build time.
//
//   vistora-draw-icon SIZE OUT_PNG
//
// Draws the icon at SIZE × SIZE pixels and writes it to OUT_PNG, creating its
// folder. Exits 1 with a message on bad arguments or a write failure.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <charconv>
#include <filesystem>
#include <iostream>
#include <string_view>

#include "shell/app_icon.hpp"

int main(int argc, char** argv) {
  int size = 0;
  std::string_view size_text = argc == 3 ? argv[1] : "";
  auto [end, ec] = std::from_chars(size_text.data(), size_text.data() + size_text.size(), size);
  if (argc != 3 || ec != std::errc() || end != size_text.data() + size_text.size() || size < 1 || size > 1024) {
    std::cerr << "usage: vistora-draw-icon SIZE OUT_PNG (SIZE from 1 to 1024)" << std::endl;
    return 1;
  }
  std::filesystem::path out = argv[2];
  std::error_code dir_error;
  if (out.has_parent_path()) std::filesystem::create_directories(out.parent_path(), dir_error);
  if (dir_error) {
    std::cerr << "vistora-draw-icon: " << out.parent_path() << ": " << dir_error.message() << std::endl;
    return 1;
  }

  auto rgba = vistora::draw_app_icon(size);
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_data(rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, size, size, size * 4, nullptr, nullptr);
  GError* error = nullptr;
  bool saved = gdk_pixbuf_save(pixbuf, out.c_str(), "png", &error, nullptr);
  g_object_unref(pixbuf);
  if (!saved) {
    std::cerr << "vistora-draw-icon: " << out << ": " << error->message << std::endl;
    g_error_free(error);
    return 1;
  }
  return 0;
}
