#pragma once
// The only road from the system to the cloud service: JSON requests to paths
// below one base URL, with or without the stored bearer token. A failed reply
// becomes an AppError by one mapping, so every cloud-calling command reports
// the same codes.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "platform/token_store.hpp"

namespace vistora {

// The limit of one request, from its start until its reply body has been read.
inline constexpr std::chrono::seconds CLOUD_HTTP_TIMEOUT_SECS{300};

// The largest JSON reply body taken from the service; media files come by
// download, streamed to disk, and are not bound by it.
inline constexpr uint64_t kCloudReplyMaxBytes = 16ull << 20;

// Built for one operation (a command, a queue job) and dropped after it. It
// holds no tokens: every authorised request reads the token store afresh.
class CloudClient {
 public:
  CloudClient(std::string base_url, std::shared_ptr<TokenStore> tokens, std::chrono::milliseconds timeout)
      : base_url_(std::move(base_url)), tokens_(std::move(tokens)), timeout_(timeout) {}

  const std::string& base_url() const { return base_url_; }
  TokenStore& tokens() const { return *tokens_; }
  std::chrono::milliseconds timeout() const { return timeout_; }

 private:
  std::string base_url_;
  std::shared_ptr<TokenStore> tokens_;
  std::chrono::milliseconds timeout_;
};

// A client on `base_url` with every trailing "/" removed (nothing else is
// checked here; an unusable URL fails each request with E_NETWORK).
CloudClient cloud_client_new(std::string_view base_url, std::shared_ptr<TokenStore> tokens,
                             std::chrono::milliseconds timeout = CLOUD_HTTP_TIMEOUT_SECS);

// Sends `method` to base URL + `path` (which starts with "/" and may carry a
// query) without a token; `body`, when given, goes as compact JSON with its keys
// in byte order. Answers the reply's JSON value (null for an empty or non-JSON
// body). Fails with E_NETWORK when no reply arrives, the body of a successful
// reply cannot be read, the body is larger than `kCloudReplyMaxBytes`, or a
// request with a body is redirected to another scheme, host or port; with E_PARAM when the base URL is plain http to a host
// other than this computer, and with `cloud_error_from_reply` for a status of
// 400 or more.
Result<Json> cloud_request(const CloudClient& client, std::string_view method, std::string_view path,
                           const std::optional<Json>& body = std::nullopt);

// As `cloud_request`, with the stored access token as bearer, which (like a
// body) never follows a redirect to another server: E_NETWORK. Without stored
// tokens: E_NOT_LOGGED_IN "login required" and nothing is sent. On 401 the pair
// is refreshed once (unless another request already stored a new one) and the
// request repeated once; a refused refresh is E_AUTH_EXPIRED with the stored
// pair kept, a refresh reply without tokens E_SERVER "no tokens in response",
// a failed save of the new pair E_KEYRING.
Result<Json> cloud_request_authed(const CloudClient& client, std::string_view method, std::string_view path,
                                  const std::optional<Json>& body = std::nullopt);

// The error of a failed reply: its `code` when that is one of the ten codes the
// service may pass on, else E_SERVER; its `message` when that is text, else
// "server error". The HTTP status plays no part.
AppError cloud_error_from_reply(const Json& reply);

}  // namespace vistora
