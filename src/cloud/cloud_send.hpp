#pragma once
// The single send step under the cloud requests, and the authorised exchange
// with its refresh, for the request kinds of this folder that build their own
// bodies (the streamed file upload).
#include <cstdint>
#include <string>
#include <string_view>

#include "cloud/cloud_client.hpp"
#include "cloud/request_body.hpp"

namespace vistora {

struct CloudReply {
  uint16_t status = 0;
  Json body;  // null when the body is empty or not JSON
};

// Sends one request to base URL + `path`; every status is returned. E_NETWORK
// when no reply head arrives, a reply below 400 cannot be read whole, the body
// passes `kCloudReplyMaxBytes`, or a redirect would take the bearer or the body
// to another scheme, host or port; E_PARAM
// for plain http to a host other than this computer.
Result<CloudReply> cloud_send(const CloudClient& client, std::string_view method, std::string_view path,
                              const std::string* bearer, RequestBody* body);

// `cloud_request_authed` with a body of the caller's making.
Result<Json> cloud_request_authed_body(const CloudClient& client, std::string_view method,
                                       std::string_view path, RequestBody* body);

// The compact JSON text of `body` with its keys in byte order.
std::string cloud_body_text(const Json& body);

}  // namespace vistora
