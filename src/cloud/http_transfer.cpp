/*
 * Performs one HTTP exchange through curl and checks where it may go. http_perform sets up a fresh
 * handle, and curl then calls back for headers, body chunks, upload data and, for public-only
 * calls, sockets. The callbacks share one Exchange, where they leave the reason before they stop a
 * transfer; http_perform turns it into the outcome once curl returns. The URL helpers supply the
 * scheme, host and port on which the redirect checks rest. Limits on a call, such as those of
 * bound_stored_address_call, must be set before it is performed.
 */
#include "cloud/http_transfer.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <memory>
#include <mutex>
#include <utility>

namespace vistora {

namespace {

// curl's global set-up has to come before other use of the library. Threads that arrive together
// wait here until the first has finished it.
void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// With these deleters every early return below gives curl's objects back through the matching curl
// function.
struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// The scheme, host and port of the URL held by `parsed`.
Result<UrlTarget> target_of(CURLU* parsed) {
  UrlTarget target;
  for (auto [part, out] : {std::pair{CURLUPART_SCHEME, &target.scheme}, std::pair{CURLUPART_HOST, &target.host},
                           std::pair{CURLUPART_PORT, &target.port}}) {
    char* value = nullptr;
    // The flag fills in the scheme's default port when the URL names none, so an https address
    // without a port yields "443" and compares equal to one that spells it out.
    CURLUcode rc = curl_url_get(parsed, part, &value, CURLU_DEFAULT_PORT);
    if (rc != CURLUE_OK) return app_err(code::NETWORK, std::string("invalid URL: ") + curl_url_strerror(rc));
    *out = value;
    // curl allocated the text, so curl_free must release it, after the copy into the target.
    curl_free(value);
  }
  return target;
}

// The state of one http_perform call, reached by the callbacks through their user pointer. A
// callback can only tell curl to stop, so it puts the actual error in source_error first.
struct Exchange {
  const HttpCall* call;
  CURL* handle;
  std::optional<AppError> source_error;
  // Marks a stop that on_body chose for a failed status, so that curl's resulting write error is
  // not reported as a transport failure.
  bool stopped_at_failed_head = false;
  std::optional<UrlTarget> origin;  // when set, redirects must stay on its scheme, host and port
  uint64_t body_bytes = 0;
  std::optional<std::string> refused_address;  // the last address a public-only call would not connect to
};

AppError body_too_large(uint64_t most) {
  // The shift gives whole mebibytes, rounded down: 16777216 >> 20 is 16.
  return app_err(code::NETWORK, "the reply is larger than " + std::to_string(most >> 20) + " MiB; refused");
}

// Where a redirect's Location leads, resolved against the address just asked.
Result<UrlTarget> redirect_target(CURL* handle, std::string_view location) {
  char* current = nullptr;
  // The pointer belongs to the handle and must not be freed here.
  curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &current);
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url || !current) return app_err(code::NETWORK, "http client");
  std::string next(location);
  // The second set on the same URL object resolves a relative address against the first: "/b"
  // keeps the current scheme, host and port and replaces the path.
  if (curl_url_set(url.get(), CURLUPART_URL, current, 0) != CURLUE_OK ||
      curl_url_set(url.get(), CURLUPART_URL, next.c_str(), 0) != CURLUE_OK)
    return app_err(code::NETWORK, "a redirect to an unreadable address was refused");
  return target_of(url.get());
}

// Sees every header line of every reply, redirects included, before curl acts
// on it: a Location that would take a call with a token or a body elsewhere
// stops the exchange before anything is sent there.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  size_t n = size * count;
  // No origin was recorded, so this call has nothing that binds its redirects to one server.
  if (!ex->origin) return n;
  std::string_view line(data, n);
  constexpr std::string_view kLocation = "location:";
  if (line.size() <= kLocation.size()) return n;
  for (size_t i = 0; i < kLocation.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(line[i])) != kLocation[i]) return n;
  long status = 0;
  curl_easy_getinfo(ex->handle, CURLINFO_RESPONSE_CODE, &status);
  // A Location header on other replies, such as 201, is no redirect that curl follows, so it must
  // not stop the call.
  if (status < 300 || status >= 400 || status == 304) return n;
  line.remove_prefix(kLocation.size());
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.remove_suffix(1);
  auto to = redirect_target(ex->handle, line);
  if (!to.ok()) {
    ex->source_error = std::move(to).error();
    // Any count other than the one received makes curl abort the transfer; 0 serves for that
    // throughout these callbacks.
    return 0;
  }
  if (!same_origin(*ex->origin, *to)) {
    ex->source_error = app_err(code::NETWORK, "a redirect to another server (" + to->scheme + "://" + to->host +
                                                  ":" + to->port + ") was refused");
    return 0;
  }
  return n;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  size_t n = size * count;
  // Counts what actually arrives, which also catches a reply that did not announce its length. A
  // body of exactly max_body bytes passes, one byte more is refused, and a limit of 0 switches the
  // check off.
  ex->body_bytes += n;
  if (ex->call->max_body && ex->body_bytes > ex->call->max_body) {
    ex->source_error = body_too_large(ex->call->max_body);
    return 0;
  }
  if (ex->call->body_only_below_400) {
    // Keeps an error page out of the sink, which for a download would otherwise take it for the
    // file's content. The outcome then carries the status without an error.
    long status = 0;
    curl_easy_getinfo(ex->handle, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 400) {
      ex->stopped_at_failed_head = true;
      return 0;
    }
  }
  if (!ex->call->sink) return n;
  auto written = ex->call->sink(std::string_view(data, n));
  if (!written.ok()) {
    ex->source_error = std::move(written).error();
    return 0;
  }
  return n;
}

size_t on_upload(char* buf, size_t size, size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  auto n = ex->call->body->read(buf, size * count);
  if (!n.ok()) {
    ex->source_error = std::move(n).error();
    // A plain 0 would mean the end of the body to curl, so a failed read needs this separate value
    // to abort the upload.
    return CURL_READFUNC_ABORT;
  }
  return *n;
}

// curl asks for this when a redirect or a retried connection sends the body again.
int on_seek(void* user, curl_off_t offset, int origin) {
  auto* ex = static_cast<Exchange*>(user);
  // A request body can only go back to its start; for other positions curl is told that seeking is
  // impossible and may find another way.
  if (offset != 0 || origin != SEEK_SET) return CURL_SEEKFUNC_CANTSEEK;
  auto rewound = ex->call->body->rewind();
  if (!rewound.ok()) {
    ex->source_error = std::move(rewound).error();
    return CURL_SEEKFUNC_FAIL;
  }
  return CURL_SEEKFUNC_OK;
}

// Opens the socket curl asks for, unless the address is not public: the check
// sees every address actually connected to, redirects and all, so neither a
// name that resolves to this computer nor a redirect there gets through.
curl_socket_t open_public_socket(void* user, curlsocktype, curl_sockaddr* address) {
  auto* ex = static_cast<Exchange*>(user);
  char text[INET6_ADDRSTRLEN] = {0};
  const void* raw = nullptr;
  if (address->family == AF_INET) raw = &reinterpret_cast<const sockaddr_in*>(&address->addr)->sin_addr;
  if (address->family == AF_INET6) raw = &reinterpret_cast<const sockaddr_in6*>(&address->addr)->sin6_addr;
  // The binary address is turned into text so that is_public_address can judge it. An address
  // family other than IPv4 and IPv6 leaves raw null and is refused.
  if (!raw || !inet_ntop(address->family, raw, text, sizeof text) || !is_public_address(text)) {
    // curl may go on to another address of the same host, so a refusal noted here does not by
    // itself mean that the call failed.
    ex->refused_address = text[0] ? text : "an address that is not IP";
    return CURL_SOCKET_BAD;
  }
  return ::socket(address->family, address->socktype, address->protocol);
}

}  // namespace

// Host names compare without regard to case. Ports compare as text, which relies on target_of
// having filled in default ports.
bool same_origin(const UrlTarget& a, const UrlTarget& b) {
  auto lower = [](std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  return a.scheme == b.scheme && lower(a.host) == lower(b.host) && a.port == b.port;
}

bool is_public_address(std::string_view ip) {
  std::string text(ip);
  in6_addr v6{};
  std::array<uint8_t, 4> v4{};
  // Text that parses as neither IPv4 nor IPv6, a host name for instance, counts as not public.
  if (inet_pton(AF_INET, text.c_str(), v4.data()) != 1) {
    if (inet_pton(AF_INET6, text.c_str(), &v6) != 1) return false;
    const uint8_t* b = v6.s6_addr;
    bool zero_prefix = std::all_of(b, b + 10, [](uint8_t x) { return x == 0; });
    bool mapped = zero_prefix && b[10] == 0xFF && b[11] == 0xFF;                        // ::ffff:a.b.c.d
    bool nat64 = b[0] == 0x00 && b[1] == 0x64 && b[2] == 0xFF && b[3] == 0x9B &&        // 64:ff9b::a.b.c.d
                 std::all_of(b + 4, b + 12, [](uint8_t x) { return x == 0; });
    if (mapped || nat64) {
      // The last four bytes hold an IPv4 address, which must pass the IPv4 rules below; otherwise
      // loopback written in mapped form would count as public IPv6.
      std::copy(b + 12, b + 16, v4.begin());
    } else {
      if (zero_prefix && b[10] == 0 && b[11] == 0) return false;  // ::, ::1 and the old IPv4-compatible form
      if ((b[0] & 0xFE) == 0xFC) return false;                     // fc00::/7 unique local
      if (b[0] == 0xFE && (b[1] & 0xC0) == 0x80) return false;     // fe80::/10 link-local
      if (b[0] == 0xFE && (b[1] & 0xC0) == 0xC0) return false;     // fec0::/10 old site-local
      if (b[0] == 0xFF) return false;                              // multicast
      if (b[0] == 0x20 && b[1] == 0x01 && b[2] == 0x0D && b[3] == 0xB8) return false;  // documentation
      return true;
    }
  }
  auto [a, b, c, d] = v4;
  (void)d;
  // The masks pick ranges of the second byte: b & 0xC0 equal to 64 means 64 to 127, b & 0xF0 equal
  // to 16 means 16 to 31, and b & 0xFE equal to 18 means 18 or 19.
  return !(a == 0 || a == 10 || a == 127 || a >= 224 ||                   // this network, private, loopback, multicast, reserved
           (a == 100 && (b & 0xC0) == 64) ||                               // 100.64.0.0/10 shared
           (a == 169 && b == 254) ||                                       // link-local
           (a == 172 && (b & 0xF0) == 16) ||                               // private
           (a == 192 && b == 168) ||                                       // private
           (a == 192 && b == 0 && (c == 0 || c == 2)) ||                   // protocol assignments, documentation
           (a == 198 && (b & 0xFE) == 18) ||                               // benchmarking
           (a == 198 && b == 51 && c == 100) || (a == 203 && b == 0 && c == 113));  // documentation
}

Result<UrlTarget> check_absolute_url(std::string_view url) {
  init_curl_once();
  std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
  if (!parsed) return app_err(code::NETWORK, "http client");
  std::string text(url);
  // Without flags curl neither guesses nor supplies a scheme, so an address that lacks one is an
  // error here.
  CURLUcode rc = curl_url_set(parsed.get(), CURLUPART_URL, text.c_str(), 0);
  if (rc != CURLUE_OK) return app_err(code::NETWORK, std::string("invalid URL: ") + curl_url_strerror(rc));
  return target_of(parsed.get());
}

// Sets up a GET that hands the body to the sink piece by piece. Besides the connect limit it has a
// stall limit, which ends a transfer that has stopped moving rather than one that is merely long.
HttpCall download_call(std::string_view url, ByteSink sink) {
  using namespace std::chrono_literals;
  HttpCall call;
  call.method = "GET";
  call.url = url;
  call.connect_timeout = 30s;
  call.stall_timeout = 60s;
  call.body_only_below_400 = true;
  call.sink = std::move(sink);
  return call;
}

Status bound_stored_address_call(std::string_view cloud_base_url, HttpCall& call) {
  UrlTarget target = TRY(check_absolute_url(call.url));
  // A base URL that cannot be read is not an error here: the address then counts as outside the
  // cloud service and gets the stricter rules.
  auto cloud = check_absolute_url(cloud_base_url);
  if (cloud.ok() && same_origin(*cloud, target)) {
    // The service's own server may be on plain http or a local address, so neither is forbidden;
    // instead redirects must stay on that server. The same host on another port falls under the
    // rules below.
    call.same_origin_redirects_only = true;
    return {};
  }
  if (target.scheme != "https")
    return app_err(code::NETWORK, "addresses outside the cloud service are fetched only over https");
  call.public_only = true;
  return {};
}

std::string http_status_text(long status) {
  static const std::pair<long, const char*> phrases[] = {
      {100, "Continue"}, {101, "Switching Protocols"}, {200, "OK"}, {201, "Created"}, {202, "Accepted"},
      {203, "Non Authoritative Information"}, {204, "No Content"}, {205, "Reset Content"}, {206, "Partial Content"},
      {300, "Multiple Choices"}, {301, "Moved Permanently"}, {302, "Found"}, {303, "See Other"},
      {304, "Not Modified"}, {307, "Temporary Redirect"}, {308, "Permanent Redirect"}, {400, "Bad Request"},
      {401, "Unauthorized"}, {402, "Payment Required"}, {403, "Forbidden"}, {404, "Not Found"},
      {405, "Method Not Allowed"}, {406, "Not Acceptable"}, {407, "Proxy Authentication Required"},
      {408, "Request Timeout"}, {409, "Conflict"}, {410, "Gone"}, {411, "Length Required"},
      {412, "Precondition Failed"}, {413, "Payload Too Large"}, {414, "URI Too Long"},
      {415, "Unsupported Media Type"}, {416, "Range Not Satisfiable"}, {417, "Expectation Failed"},
      {418, "I'm a teapot"}, {421, "Misdirected Request"}, {422, "Unprocessable Entity"}, {423, "Locked"},
      {424, "Failed Dependency"}, {426, "Upgrade Required"}, {428, "Precondition Required"},
      {429, "Too Many Requests"}, {431, "Request Header Fields Too Large"},
      {451, "Unavailable For Legal Reasons"}, {500, "Internal Server Error"}, {501, "Not Implemented"},
      {502, "Bad Gateway"}, {503, "Service Unavailable"}, {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"}, {506, "Variant Also Negotiates"}, {507, "Insufficient Storage"},
      {508, "Loop Detected"}, {510, "Not Extended"}, {511, "Network Authentication Required"}};
  // Stays in place for a status the table lacks: 404 gives "404 Not Found", 299 gives "299
  // <unknown status code>".
  const char* phrase = "<unknown status code>";
  for (const auto& [code, text] : phrases)
    if (code == status) phrase = text;
  return std::to_string(status) + " " + phrase;
}

bool is_loopback_host(std::string_view host) {
  // The IPv6 form is compared with its brackets, as curl's URL parser returns such hosts.
  if (host == "localhost" || host == "[::1]") return true;
  unsigned a = 0, b = 0, c = 0, d = 0;
  char tail = 0;
  std::string text(host);
  // The trailing %c must find nothing: four numbers alone give 4, while a name that merely begins
  // like a loopback address gives 5 and is refused.
  return std::sscanf(text.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) == 4 && a == 127 && b < 256 &&
         c < 256 && d < 256;
}

HttpOutcome http_perform(const HttpCall& call) {
  init_curl_once();
  HttpOutcome outcome;
  std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
  if (!handle) {
    outcome.transport_error = "http client";
    return outcome;
  }
  CURL* h = handle.get();
  Exchange ex{&call, h, std::nullopt};
  // A token or a body must not leave its server, so such calls get an origin and on_header checks
  // their redirects. A plain GET without the flag may be redirected to other hosts.
  if (call.bearer || call.body || call.same_origin_redirects_only) {
    auto origin = check_absolute_url(call.url);
    if (!origin.ok()) {
      outcome.transport_error = origin.error().detail;
      return outcome;
    }
    ex.origin = std::move(origin).value();
  }
  // curl takes null-terminated strings, so both values get copies of their own.
  std::string url(call.url);
  std::string method(call.method);

  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  // Keeps curl from using signals for its timeouts, which do not suit a process with several
  // threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // public_only restricts the first request as well as the redirects; https_redirects_only leaves
  // the first one free to use http.
  bool https_only = call.https_redirects_only || call.public_only;
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, call.public_only ? "https" : "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, https_only ? "https" : "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(h, CURLOPT_UNRESTRICTED_AUTH, 0L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(call.timeout.count()));
  if (call.connect_timeout.count() > 0)
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(call.connect_timeout.count()));
  if (call.stall_timeout.count() > 0) {
    // Less than one byte per second counts as stalled. curl takes the time on the next line in
    // seconds, unlike the limits above, which are in milliseconds.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(call.stall_timeout.count()));
  }
  // An empty proxy also overrides proxies named in the environment. Through a proxy,
  // open_public_socket would see the proxy's address and not the one the URL leads to.
  if (call.direct || call.public_only) curl_easy_setopt(h, CURLOPT_PROXY, "");
  if (call.public_only) {
    curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, open_public_socket);
    curl_easy_setopt(h, CURLOPT_OPENSOCKETDATA, &ex);
  }
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &ex);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &ex);
  // A reply that announces more than the limit is refused before its body comes.
  if (call.max_body) curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(call.max_body));

  // curl's own bearer support, unlike a hand-made header, is bound to the
  // first host, port and scheme, so a redirect elsewhere never carries it.
  if (call.bearer) {
    curl_easy_setopt(h, CURLOPT_HTTPAUTH, CURLAUTH_BEARER);
    curl_easy_setopt(h, CURLOPT_XOAUTH2_BEARER, call.bearer->c_str());
  }

  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, "Expect:");  // no 100-continue round trip before large bodies
  if (call.body) {
    headers = curl_slist_append(headers, "Content-Type: application/json");
    // The body may have been read by an earlier call, as when a request is repeated after a 401.
    // The list has no owner yet at this point, so this return has to free it by hand.
    if (auto rewound = call.body->rewind(); !rewound.ok()) {
      curl_slist_free_all(headers);
      outcome.source_error = std::move(rewound).error();
      return outcome;
    }
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    // Announced to the server as the length, so the body's size must agree with what its read
    // delivers.
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(call.body->size()));
    curl_easy_setopt(h, CURLOPT_READFUNCTION, on_upload);
    curl_easy_setopt(h, CURLOPT_READDATA, &ex);
    curl_easy_setopt(h, CURLOPT_SEEKFUNCTION, on_seek);
    curl_easy_setopt(h, CURLOPT_SEEKDATA, &ex);
    // Replaces only the method word; the upload set up for POST stays in force, so a PUT sends its
    // body the same way.
    if (method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
  } else if (method == "POST") {
    // An empty POST still announces its length, which servers need; curl's
    // default form content type is not ours to send.
    headers = curl_slist_append(headers, "Content-Type:");
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, "");
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, 0L);
  } else if (method != "GET") {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
  // curl keeps a pointer to the list and does not copy it, so the list must live until the
  // transfer is over.
  std::unique_ptr<curl_slist, ListDeleter> header_list(headers);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);

  char error_text[CURL_ERROR_SIZE] = {0};
  // curl writes into this buffer during the transfer. It starts out empty so that the code at the
  // end can tell whether curl left a message.
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
  CURLcode rc = curl_easy_perform(h);
  // Read even after a failure: a reply that broke off still has its status, while 0 means that no
  // reply head came.
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &outcome.status);
  // curl stopped on the announced length before on_body could count anything; both ways end in the
  // same error.
  if (rc == CURLE_FILESIZE_EXCEEDED && !ex.source_error) ex.source_error = body_too_large(call.max_body);
  // Used only when the call failed, since another address of the host may have worked, and only
  // when no callback gave a reason of its own.
  if (rc != CURLE_OK && ex.refused_address && !ex.source_error)
    ex.source_error = app_err(code::NETWORK, "refused to fetch from " + *ex.refused_address +
                                                 ", which is not a public internet address");
  outcome.source_error = std::move(ex.source_error);
  // After a callback stopped the transfer, source_error and transport_error are both set, so
  // callers should look at source_error first.
  if (rc != CURLE_OK && !ex.stopped_at_failed_head)
    outcome.transport_error = error_text[0] ? std::string(error_text) : std::string(curl_easy_strerror(rc));
  return outcome;
}

}  // namespace vistora
