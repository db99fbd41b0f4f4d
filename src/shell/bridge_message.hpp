#pragma once
// The page's messages on the bridge and the shell's replies, as JSON text.
//   request: {"kind":"command","name":N,"args":{…}} or {"kind":"shell","op":O,"args":{…}}
//   reply:   {"ok":value} or {"error":{"code","detail"}} or {"error":"text"}
#include <string>
#include <string_view>

#include "app/command_table.hpp"
#include "core/result.hpp"

namespace vistora {

struct BridgeRequest {
  enum class Kind { Command, Shell } kind;
  std::string name;  // the command's name or the shell operation
  Json args;         // always an object
};

// Reads one message; the failure is a text to answer as the rejection.
Expected<BridgeRequest, std::string> parse_bridge_request(std::string_view text);

std::string bridge_reply_text(const Reply& reply);

}  // namespace vistora

namespace vistora {

// The script the shell runs at document start, before the page's own:
// `window.__vistoraBoot = {mediaBase, bundleBase, version, platform}`.
std::string boot_script(std::string_view media_base, std::string_view bundle_base, std::string_view version,
                        std::string_view platform);

// The script that delivers one pushed event: `window.__vistoraEmit(name, payloadJson)`
// when the page has installed it; dropped otherwise.
std::string event_script(std::string_view name, const Json& payload);

}  // namespace vistora
