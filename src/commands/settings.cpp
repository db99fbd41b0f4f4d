/*
 * Reads and writes the user's settings, and asks the cloud service about its health and its
 * models. Writing goes through a fixed list of keys, and reading walks a list of its own, so a new
 * setting must be considered for both.
 */
#include <array>

#include "cloud/app_cloud.hpp"
#include "commands/registry.hpp"
#include "services/settings.hpp"

namespace vistora {

namespace {

// Any key outside this list is refused by settings_set before it reaches the database.
constexpr std::array kSettableKeys = {"server_base_url", "resolution",  "concurrency",    "model_video",
                                      "model_image",     "model_llm",   "video_ref_limit"};

Result<Json> settings_set(App& app, const std::string& key, const std::string& value) {
  // The array holds C strings, but comparing them with the std::string key compares the text, not
  // the pointers.
  if (std::find(kSettableKeys.begin(), kSettableKeys.end(), key) == kSettableKeys.end())
    return app_err_param("unknown setting key");
  TRY(setting_set(*app.state.pool, key, value));
  return Json(nullptr);
}

Result<Json> storage_root(App& app) { return Json(app.state.media_dir.string()); }

// The user-settable keys in the order the settings screen reads them.
constexpr std::array kReadableKeys = {"server_base_url", "resolution", "concurrency",
                                      "model_video",     "model_image", "model_llm"};

Result<Json> settings_get(App& app) {
  Json settings = Json::object();
  for (const char* key : kReadableKeys) {
    auto value = TRY(setting_get(*app.state.pool, key));
    // A setting with no stored value is left out of the answer; no default is filled in here.
    if (value) settings[key] = *value;
  }
  // Sent as the text "true" or "false", not as a JSON boolean.
  settings["logged_in"] = app.tokens->load() ? "true" : "false";
  return settings;
}

Result<Json> settings_test_connection(App& app) {
  Json reply = TRY(cloud_request(app_cloud_client(app), "GET", "/healthz"));
  // The order of the tests matters: the type checks come before get<bool>, which throws on a value
  // of another type. A reply of {"ok": 1} therefore counts as unhealthy.
  bool healthy = reply.is_object() && reply.contains("ok") && reply["ok"].is_boolean() && reply["ok"].get<bool>();
  if (!healthy) return app_err(code::CONNECT, "server unhealthy");
  return Json(nullptr);
}

Result<Json> ai_models(App& app) { return cloud_request_authed(app_cloud_client(app), "GET", "/v1/ai/models"); }

}  // namespace

void register_settings_commands(CommandTable& table) {
  table.add("settings_set", {"key", "value"}, settings_set);
  table.add("storage_root", storage_root);
  table.add("settings_get", settings_get);
  table.add("settings_test_connection", settings_test_connection);
  table.add("ai_models", ai_models);
}

}  // namespace vistora
