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
  bool same_origin_redirects_only = false;  // follow redirects only within the scheme, host and port given
  // Only https, straight to the server (never through a proxy, so the address
  // connected to is the server's own), and never to an address that is not
  // public (is_public_address): for addresses that came from outside.
  bool public_only = false;
  uint64_t max_body = 0;                    // the most reply body bytes taken; 0: no limit
  ByteSink sink;                            // where the reply body goes
};

struct HttpOutcome {
  long status = 0;                           // of the final reply; 0 when no reply head arrived
  std::optional<std::string> transport_error;  // why the exchange did not complete
  std::optional<AppError> source_error;        // a failure of the body or the sink
};

// Runs the exchange; every failure is reported in the outcome. A redirect that
// leaves the origin of a call with a bearer, a body or
// `same_origin_redirects_only`, a `public_only` call that could reach no public
// address, and a reply body beyond `max_body`, stop the exchange with an
// E_NETWORK `source_error`.
HttpOutcome http_perform(const HttpCall& call);

// The parts of an absolute http(s) URL that decide where it goes.
struct UrlTarget {
  std::string scheme;  // lower case
  std::string host;    // as the URL gives it; IPv6 in brackets
  std::string port;    // the scheme's default when the URL names none
};

// True when `a` and `b` name the same scheme, host (in any letter case) and port.
bool same_origin(const UrlTarget& a, const UrlTarget& b);

// A GET of a file from outside the cloud service: it must connect within 30 s
// and is given up when stalled for a minute; the body is read only below 400.
HttpCall download_call(std::string_view url, ByteSink sink);

// Bounds `call`, a GET of an address kept with a take or picture (which may have
// come from a package), to where such an address may lead: on the cloud
// service's own origin (that of `cloud_base_url`) its redirects stay there;
// anywhere else it is `public_only`. E_NETWORK, changing nothing, when the
// address is not absolute, or neither the cloud's nor https.
Status bound_stored_address_call(std::string_view cloud_base_url, HttpCall& call);

// "404 Not Found": the code and its standard reason phrase, or
// "<unknown status code>" in the phrase's place for a code without one.
std::string http_status_text(long status);

// Parses `url` without guessing a missing scheme. E_NETWORK with a description
// when it is not an absolute URL.
Result<UrlTarget> check_absolute_url(std::string_view url);

// True for "localhost", 127.0.0.0/8 and [::1]: hosts on this computer.
bool is_loopback_host(std::string_view host);

// True when the numeric IPv4 or IPv6 address `ip` is one the public internet
// routes: false for unspecified, loopback, private, shared, link-local,
// unique-local, multicast and reserved ranges (IPv4 inside IPv6 judged as IPv4),
// and for text that is no address.
bool is_public_address(std::string_view ip);

}  // namespace vistora
