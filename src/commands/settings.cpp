#include <array>

#include "commands/registry.hpp"
#include "services/settings.hpp"

namespace vistora {

namespace {

constexpr std::array kSettableKeys = {"server_base_url", "resolution",  "concurrency",    "model_video",
                                      "model_image",     "model_llm",   "video_ref_limit"};

Result<Json> settings_set(App& app, const std::string& key, const std::string& value) {
  if (std::find(kSettableKeys.begin(), kSettableKeys.end(), key) == kSettableKeys.end())
    return app_err_param("unknown setting key");
  TRY(setting_set(*app.state.pool, key, value));
  return Json(nullptr);
}

Result<Json> storage_root(App& app) { return Json(app.state.media_dir.string()); }

}  // namespace

void register_settings_commands(CommandTable& table) {
  table.add("settings_set", {"key", "value"}, settings_set);
  table.add("storage_root", storage_root);
}

}  // namespace vistora
