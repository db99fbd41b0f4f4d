#pragma once
// The built-in configuration of the desktop shell: identity, the one window,
// the page's security policy and what the page may ask of the shell. Built once
// before the event loop starts and only read afterwards, from any thread.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "shell/asset_table.hpp"
#include "shell/updater.hpp"

namespace vistora {

struct ProductInfo {
  std::string name;
  std::string version;  // "major.minor.patch"
  std::string description;
};

struct Rgba {
  uint8_t red, green, blue, alpha;
};

struct MainWindowSettings {
  std::string name;   // "main"
  std::string page;   // the entry document's key, without the leading "/"
  std::string title;
  int width, height;          // restored size, logical pixels
  int min_width, min_height;  // no upper limit
  bool centred, maximized;
  Rgba background;  // shown before the page paints
  bool file_drop;   // dropped files reach the page as paths, not browser drops
  bool zoom_shortcuts;
};

struct CspDirective {
  std::string name;
  std::vector<std::string> sources;
};

// Written in a source list where the loopback media server's origin goes; the
// shell replaces it once it knows its port.
inline constexpr std::string_view kMediaOriginSource = "$MEDIA_ORIGIN";

struct AppConfig {
  std::string identifier;  // names the application-data folder
  ProductInfo product;
  MainWindowSettings main_window;
  std::vector<CspDirective> csp;  // seven directives, in header order
  std::string page_scheme;        // the page origin's scheme, served from `assets`
  std::string page_host;
  UpdaterSettings updater;
};

struct WindowIcon {
  int size;                   // pixels on each side
  std::vector<uint8_t> rgba;  // 8-bit RGBA rows from the top
};

struct AppContext {
  AppConfig config;
  const AssetTable* assets;
  WindowIcon window_icon;  // 32 × 32, for the window and the shell's dialogs

  // "scheme://host", the origin of every page the shell serves.
  std::string page_origin() const { return config.page_scheme + "://" + config.page_host; }
};

AppContext build_app_context(const AssetTable& assets);

}  // namespace vistora
