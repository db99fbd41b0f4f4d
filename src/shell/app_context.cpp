#include "shell/app_context.hpp"

#include "shell/app_icon.hpp"

namespace vistora {

namespace {

// Where the cloud service delivers pictures and videos, and where the page's
// background-removal model is downloaded from.
constexpr const char* kMediaContentHost = "https://media.vistora.studio";
constexpr const char* kModelHost = "https://models.vistora.studio";
constexpr const char* kModelPublisherDomains = "https://*.vistora-models.net";

// Releases are described here and signed with the project's minisign key
// (key id CE52A42C2AC71A6E); only this public half is in the program.
constexpr const char* kUpdateEndpoint =
    "https://updates.vistora.studio/api/update/vistora/{{target}}/{{arch}}/{{current_version}}";
constexpr const char* kUpdatePublicKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgQ0U1MkE0MkMyQUM3MUE2RQpSV1J1R3NjcUxLUlN6Z0IwaDRaU2NTVXlX"
    "ME1JMW93K3hEbGYwNTA3REJMcllxRkpRRWJsUFl0ZAo=";

std::vector<CspDirective> page_policy() {
  const std::string media(kMediaOriginSource);
  return {
      {"default-src", {"'self'"}},
      {"img-src", {"'self'", media, "data:", "blob:", kMediaContentHost}},
      {"media-src", {"'self'", media, kMediaContentHost}},
      {"script-src", {"'self'", "'wasm-unsafe-eval'", "blob:"}},
      {"worker-src", {"'self'", "blob:"}},
      // The bridge is a script message, not a fetch, so it needs no source here;
      // the media server does, for pictures the page reads into a canvas.
      {"connect-src", {"'self'", media, kMediaContentHost, kModelHost, kModelPublisherDomains, "blob:", "data:"}},
      {"style-src", {"'self'", "'unsafe-inline'"}},
  };
}

}  // namespace

AppContext build_app_context(const AssetTable& assets) {
  AppConfig config{
      .identifier = VISTORA_APP_ID,
      .product = {.name = "Vistora",
                  .version = VISTORA_PRODUCT_VERSION,
                  .description = "Vistora · 岚屿影作社 — AI 影视导演工作台"},
      .main_window = {.name = "main",
                      .page = "index.html",
                      .title = "Vistora · 岚屿影作社",
                      .width = 1280,
                      .height = 820,
                      .min_width = 980,
                      .min_height = 640,
                      .centred = true,
                      .maximized = true,
                      .background = {17, 18, 22, 255},
                      .file_drop = true,
                      .zoom_shortcuts = false},
      .csp = page_policy(),
      .page_scheme = "app",
      .page_host = "vistora",
      .updater = {.endpoint = kUpdateEndpoint, .public_key = kUpdatePublicKey},
  };
  constexpr int kIconSize = 32;
  return AppContext{std::move(config), &assets, {kIconSize, draw_app_icon(kIconSize)}};
}

}  // namespace vistora
