/*
 * Turns a clip's text into an object that the two lookups read key by key, so unusable settings
 * end in the caller's fallback instead of an error.
 */
#include "render/clip_settings.hpp"

namespace vistora {

Json clip_settings(const EditClip& clip) {
  auto parsed = json_parse(clip.text);
  return parsed && parsed->is_object() ? *parsed : Json::object();
}

double setting_number(const Json& settings, const char* key, double fallback) {
  auto it = settings.find(key);
  // The type is tested before `get`, so a number written as a string, such as "12", gives the
  // fallback and is not converted.
  return it != settings.end() && it->is_number() ? it->get<double>() : fallback;
}

std::string setting_string(const Json& settings, const char* key, const char* fallback) {
  auto it = settings.find(key);
  return it != settings.end() && it->is_string() ? it->get<std::string>() : std::string(fallback);
}

}  // namespace vistora
