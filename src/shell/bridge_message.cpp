/*
 * Turns the page's JSON messages into BridgeRequest values and builds the texts that go back:
 * replies as JSON, start values and events as scripts. Parsing checks the message's shape, kind,
 * name and arguments in that order and stops at the first failure.
 */
#include "shell/bridge_message.hpp"

namespace vistora {

Expected<BridgeRequest, std::string> parse_bridge_request(std::string_view text) {
  auto parsed = json_read(text);
  if (!parsed.ok()) return unexpected("bridge message is not readable JSON: " + parsed.error());
  if (!parsed->is_object()) return unexpected(std::string("bridge message is not a JSON object"));
  Json& m = *parsed;
  // A missing key and a value that is not a string both read as empty, so they end in the same
  // rejections below. Asking contains first keeps operator[] from inserting a null.
  auto text_of = [&](const char* key) -> std::string {
    return m.contains(key) && m[key].is_string() ? m[key].get<std::string>() : std::string();
  };
  std::string kind = text_of("kind");
  BridgeRequest request{BridgeRequest::Kind::Command, {}, Json::object()};
  if (kind == "command") {
    request.name = text_of("name");
  } else if (kind == "shell") {
    request.kind = BridgeRequest::Kind::Shell;
    request.name = text_of("op");
  } else {
    return unexpected(std::string("bridge message has no known kind"));
  }
  if (request.name.empty()) return unexpected(std::string("bridge message names nothing to call"));
  // Absent or null arguments leave the empty object set above.
  if (m.contains("args") && !m["args"].is_null()) {
    if (!m["args"].is_object()) return unexpected("arguments of " + request.name + " are not an object");
    request.args = std::move(m["args"]);
  }
  return request;
}

std::string bridge_reply_text(const Reply& reply) {
  // Written around the value rather than copying a large answer into a new object.
  return (reply.kind == Reply::Kind::Value ? "{\"ok\":" : "{\"error\":") + json_dump(reply.value) + "}";
}

}  // namespace vistora

namespace vistora {

std::string boot_script(std::string_view media_base, std::string_view bundle_base, std::string_view version,
                        std::string_view platform) {
  Json boot = Json::object();
  boot["mediaBase"] = std::string(media_base);
  boot["bundleBase"] = std::string(bundle_base);
  boot["version"] = std::string(version);
  boot["platform"] = std::string(platform);
  return "window.__vistoraBoot = Object.freeze(" + json_dump(boot) + ");";
}

// The payload is dumped twice, so the page receives a string to parse: {"a":1} is written as
// "{\"a\":1}".
std::string event_script(std::string_view name, const Json& payload) {
  // Both arguments are JSON string literals, which are valid JavaScript.
  return "window.__vistoraEmit && window.__vistoraEmit(" + json_dump(Json(std::string(name))) + ", " +
         json_dump(Json(json_dump(payload))) + ");";
}

}  // namespace vistora
