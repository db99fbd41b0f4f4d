#pragma once
// The JSON settings that title and mosaic clips keep in their `text`. Settings
// that are not a JSON object count as an empty one; a key of another JSON type
// takes its default.
#include <string>

#include "core/json.hpp"
#include "records/timeline.hpp"

namespace vistora {

Json clip_settings(const EditClip& clip);
double setting_number(const Json& settings, const char* key, double fallback);
std::string setting_string(const Json& settings, const char* key, const char* fallback);

}  // namespace vistora
