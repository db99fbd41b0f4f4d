#pragma once
// One HTTP exchange on its own libcurl handle: the layer under the cloud client
// and the downloads. Only http and https are spoken, redirects included, with
// TLS verification on. An exchange that carries a bearer token or a body
// follows redirects only within the scheme, host and port it was given, so
// neither the token nor the body (a password, a refresh token) ever reaches
// another server.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "cloud/request_body.hpp"
#include "core/error.hpp"

namespace vistora {

// Receives a reply body piece by piece as it arrives; a failure stops the transfer.
using ByteSink = std::function<Status(std::string_view chunk)>;

struct HttpCall {
  std::string_view method;                  // "GET", "POST", …
  std::string_view url;                     // absolute; check with `check_absolute_url` first
  const std::string* bearer = nullptr;      // sent as "Authorization: Bearer …" when given
  RequestBody* body = nullptr;              // sent as application/json when given
  std::chrono::milliseconds timeout{0};     // for the whole exchange, body included
  std::chrono::milliseconds connect_timeout{0};  // for reaching the server; 0 leaves the client's own
  std::chrono::seconds stall_timeout{0};    // give up when fewer than 1 byte/s arrive for this long; 0: never
  bool https_redirects_only = false;        // refuse a redirect that would leave TLS
  bool body_only_below_400 = false;         // stop at the head of a failed reply
  bool direct = false;                      // never through a proxy (probes of our own loopback servers)
  uint64_t max_body = 0;                    // the most reply body bytes taken; 0: no limit
  ByteSink sink;                            // where the reply body goes
};

struct HttpOutcome {
  long status = 0;                           // of the final reply; 0 when no reply head arrived
  std::optional<std::string> transport_error;  // why the exchange did not complete
  std::optional<AppError> source_error;        // a failure of the body or the sink
};

// Runs the exchange; every failure is reported in the outcome. A redirect that
// leaves the origin of a call with a bearer or a body, and a reply body beyond
// `max_body`, stop the exchange with an E_NETWORK `source_error`.
HttpOutcome http_perform(const HttpCall& call);

// The parts of an absolute http(s) URL that decide where it goes.
struct UrlTarget {
  std::string scheme;  // lower case
  std::string host;    // as the URL gives it; IPv6 in brackets
  std::string port;    // the scheme's default when the URL names none
};

// A GET of a file from outside the cloud service: it must connect within 30 s
// and is given up when stalled for a minute; the body is read only below 400.
HttpCall download_call(std::string_view url, ByteSink sink);

// "404 Not Found": the code and its standard reason phrase, or
// "<unknown status code>" in the phrase's place for a code without one.
std::string http_status_text(long status);

// Parses `url` without guessing a missing scheme. E_NETWORK with a description
// when it is not an absolute URL.
Result<UrlTarget> check_absolute_url(std::string_view url);

// True for "localhost", 127.0.0.0/8 and [::1]: hosts on this computer.
bool is_loopback_host(std::string_view host);

}  // namespace vistora
