#pragma once
// JSON texts nested to a given depth, for the tests of the nesting limit.
#include <string>

namespace vistora {

// `depth` arrays inside each other: "[[…]]".
inline std::string deep_json_array(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// `depth` objects inside each other, each under the key "k": {"k":{"k":{}}}.
inline std::string deep_json_object(int depth) {
  std::string out;
  for (int i = 1; i < depth; ++i) out += "{\"k\":";
  out += "{}";
  out += std::string(depth - 1, '}');
  return out;
}

}  // namespace vistora
