/*
 * Turns a JSON request into one HTTP exchange and its reply into a JSON value or an AppError. Both
 * the plain and the authorised requests end in cloud_send, which checks the target, collects the
 * reply in memory and leaves statuses to its callers. The authorised path loads the stored tokens,
 * sends, and on 401 gets another access token and sends the same body once more. The token store's
 * refresh mutex keeps concurrent requests from refreshing the same pair twice.
 */
#include "cloud/cloud_client.hpp"

#include <array>

#include "cloud/cloud_send.hpp"
#include "cloud/http_transfer.hpp"
#include "cloud/login_reply.hpp"
#include "cloud/utf8.hpp"

namespace vistora {

namespace {

// The codes of a failed reply that reach the user as the service gave them.
constexpr std::array kPassedCodes = {code::AUTH,         code::PARAM,          code::QUOTA,
                                     code::CONFLICT,     code::NOT_FOUND,      code::RATE_LIMIT,
                                     code::DEVICE_LIMIT, code::CONTENT_BLOCKED, code::INSUFFICIENT_CREDITS,
                                     code::PROVIDER_UNCONFIGURED};

AppError login_required() { return app_err(code::NOT_LOGGED_IN, "login required"); }

// Redirect statuses that curl did not follow count as success too, since only 400 and above become
// errors.
Result<Json> value_or_error(const CloudReply& reply) {
  if (reply.status < 400) return reply.body;
  return cloud_error_from_reply(reply.body);
}

// Where a request goes. Passwords and tokens travel only under TLS, or to a
// server on this computer.
Result<UrlTarget> api_target(std::string_view url) {
  // The host test looks at the text of the address and resolves no names: http to localhost
  // passes, http to a machine on the local network fails with E_PARAM.
  UrlTarget target = TRY(check_absolute_url(url));
  if (target.scheme == "http" && !is_loopback_host(target.host))
    return app_err_param("the server address must use https (plain http only for a server on this computer)");
  return target;
}

// Decides, under the process-wide refresh lock, which access token the repeat
// carries: the one another request has stored meanwhile, or a fresh one.
Result<std::string> token_after_refusal(const CloudClient& client, const std::string& refused) {
  TokenStore& store = client.tokens();
  // Held across the refresh exchange and the save. If two requests are refused with the same
  // token, the first refreshes and stores a new pair; the second then loads a token that differs
  // from its refused one and returns it without a refresh of its own.
  std::lock_guard lock(store.refresh_mutex());
  auto current = store.load();
  if (!current) return login_required();
  if (current->access != refused) return current->access;

  Json request = Json::object();
  request["refresh_token"] = current->refresh;
  TextBody body(cloud_body_text(request));
  // Goes through cloud_send without a bearer, not through the authorised path, so a 401 here
  // cannot start another refresh while the mutex is held.
  CloudReply reply = TRY(cloud_send(client, "POST", "/v1/auth/refresh", nullptr, &body));
  if (reply.status >= 400) return app_err(code::AUTH_EXPIRED, "session expired, login again");
  Tokens fresh = TRY(tokens_from_reply(reply.body));
  // Stored before the token is handed out; when the save fails, the caller gets that error and the
  // request is not repeated.
  TRY(store.save(fresh));
  return fresh.access;
}

}  // namespace

CloudClient cloud_client_new(std::string_view base_url, std::shared_ptr<TokenStore> tokens,
                             std::chrono::milliseconds timeout) {
  while (!base_url.empty() && base_url.back() == '/') base_url.remove_suffix(1);
  // Paths begin with a slash, so a base ending in "/api//" becomes "/api" and joins "/v1/x" as
  // "/api/v1/x".
  return CloudClient(std::string(base_url), std::move(tokens), timeout);
}

std::string cloud_body_text(const Json& body) { return json_dump(json_sorted(body)); }

Result<CloudReply> cloud_send(const CloudClient& client, std::string_view method, std::string_view path,
                              const std::string* bearer, RequestBody* body) {
  std::string url = client.base_url() + std::string(path);
  UrlTarget target = TRY(api_target(url));
  std::string received;
  HttpCall call;
  call.method = method;
  call.url = url;
  call.bearer = bearer;
  call.body = body;
  call.timeout = client.timeout();
  // A redirect that re-sends a body (307/308) must not carry a password or a
  // token out of TLS.
  call.https_redirects_only = target.scheme == "https";
  call.max_body = kCloudReplyMaxBytes;
  call.sink = [&](std::string_view chunk) -> Status {
    received.append(chunk);
    return {};
  };
  HttpOutcome outcome = http_perform(call);
  // Checked first because a stop from one of the callbacks also leaves a transport error, whose
  // text would hide the real reason.
  if (outcome.source_error) return *outcome.source_error;
  if (outcome.status == 0) return app_err(code::NETWORK, outcome.transport_error.value_or("no reply"));
  // A success whose body broke off is no success: its value would be a guess.
  if (outcome.transport_error && outcome.status < 400) return app_err(code::NETWORK, *outcome.transport_error);

  CloudReply reply;
  reply.status = static_cast<uint16_t>(outcome.status);
  // A failed reply that broke off keeps its status and a null body, so a 401 still leads to a
  // refresh and other failures map to E_SERVER with the default message.
  if (!outcome.transport_error) reply.body = json_parse(repair_utf8(received)).value_or(Json());
  return reply;
}

Result<Json> cloud_request(const CloudClient& client, std::string_view method, std::string_view path,
                           const std::optional<Json>& body) {
  // Lives in this frame because cloud_send gets only a pointer to it; a null pointer means a
  // request without a body.
  std::optional<TextBody> text;
  if (body) text.emplace(cloud_body_text(*body));
  CloudReply reply = TRY(cloud_send(client, method, path, nullptr, text ? &*text : nullptr));
  return value_or_error(reply);
}

Result<Json> cloud_request_authed(const CloudClient& client, std::string_view method, std::string_view path,
                                  const std::optional<Json>& body) {
  std::optional<TextBody> text;
  if (body) text.emplace(cloud_body_text(*body));
  return cloud_request_authed_body(client, method, path, text ? &*text : nullptr);
}

Result<Json> cloud_request_authed_body(const CloudClient& client, std::string_view method,
                                       std::string_view path, RequestBody* body) {
  auto tokens = client.tokens().load();
  if (!tokens) return login_required();
  CloudReply first = TRY(cloud_send(client, method, path, &tokens->access, body));
  if (first.status != 401) return value_or_error(first);

  std::string access = TRY(token_after_refusal(client, tokens->access));
  // A second 401 is mapped like any other failed reply, so there is no loop. The body is read
  // again from its start, which http_perform ensures by rewinding it before each exchange.
  CloudReply repeat = TRY(cloud_send(client, method, path, &access, body));
  return value_or_error(repeat);
}

AppError cloud_error_from_reply(const Json& reply) {
  // The defaults stand unless the reply overrides them, each field on its own: an unlisted code
  // with a text message gives E_SERVER with that message.
  std::string_view code = code::SERVER;
  std::string detail = "server error";
  if (reply.is_object()) {
    auto c = reply.find("code");
    if (c != reply.end() && c->is_string())
      for (auto passed : kPassedCodes)
        if (c->get_ref<const std::string&>() == passed) code = passed;
    auto m = reply.find("message");
    if (m != reply.end() && m->is_string()) detail = m->get<std::string>();
  }
  return app_err(code, std::move(detail));
}

}  // namespace vistora
