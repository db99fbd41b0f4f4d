#include <optional>
#include <string>

#include "cloud/app_cloud.hpp"
#include "cloud/login_reply.hpp"
#include "commands/registry.hpp"
#include "records/account.hpp"
#include "services/device.hpp"

namespace vistora {

namespace {

// Ends the local session. The project-access server acts with the signed-in
// user's token, so it goes with the session.
void sign_out(App& app) {
  app.tokens->clear();
  if (app.mcp) app.mcp->stop_child();
}

// Sends a login or registration body with this installation's identity and
// keeps the pair the service hands out; answers the account's user id.
Result<Json> sign_in(App& app, std::string_view path, Json body) {
  CloudClient client = app_cloud_client(app);
  body["device_fingerprint"] = device_id_get_or_create(*app.state.pool);
  body["device_name"] = device_name();
  Json reply = TRY(cloud_request(client, "POST", path, body));
  return Json(TRY(cloud_store_login_reply(*app.tokens, reply)));
}

Result<Json> auth_register(App& app, const std::string& email, const std::string& password,
                           const std::optional<std::string>& nickname) {
  return sign_in(app, "/v1/auth/register",
                 {{"email", email}, {"password", password}, {"nickname", nickname.value_or("")}});
}

Result<Json> auth_login(App& app, const std::string& email, const std::string& password) {
  return sign_in(app, "/v1/auth/login", {{"email", email}, {"password", password}});
}

Result<Json> auth_forgot(App& app, const std::string& email) {
  TRY(cloud_request(app_cloud_client(app), "POST", "/v1/auth/password/forgot", Json{{"email", email}}));
  return Json(nullptr);
}

Result<Json> auth_reset(App& app, const std::string& email, const std::string& code,
                        const std::string& new_password) {
  Json body = {{"email", email}, {"code", code}, {"new_password", new_password}};
  TRY(cloud_request(app_cloud_client(app), "POST", "/v1/auth/password/reset", body));
  return Json(nullptr);
}

// Never fails: the local session ends whatever the service says.
Result<Json> auth_logout(App& app) {
  if (auto tokens = app.tokens->load())
    (void)cloud_request(app_cloud_client(app), "POST", "/v1/auth/logout", Json{{"refresh_token", tokens->refresh}});
  sign_out(app);
  return Json(nullptr);
}

std::optional<std::string> text_member(const Json& reply, const char* key) {
  if (!reply.is_object() || !reply.contains(key) || !reply[key].is_string()) return std::nullopt;
  return reply[key].get<std::string>();
}

// Only a JSON integer within signed 64 bits counts; anything else is 0.
int64_t credits_member(const Json& reply) {
  if (!reply.is_object() || !reply.contains("credits_balance")) return 0;
  const Json& v = reply["credits_balance"];
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<int64_t>();
  if (v.is_number_unsigned() && v.get<uint64_t>() <= uint64_t(INT64_MAX)) return int64_t(v.get<uint64_t>());
  return 0;
}

// A refusal of the tokens signs the user out here too; an unreachable service
// leaves the session as it is, without details.
Result<AuthStatus> auth_status(App& app) {
  if (!app.tokens->load()) return AuthStatus{};
  auto reply = cloud_request_authed(app_cloud_client(app), "GET", "/v1/me");
  if (!reply.ok()) {
    std::string_view c = reply.error().code;
    if (c == code::AUTH || c == code::AUTH_EXPIRED) {
      sign_out(app);
      return AuthStatus{};
    }
    if (c != code::NETWORK) return reply.error();
    AuthStatus unreachable;
    unreachable.logged_in = true;
    return unreachable;
  }
  return AuthStatus{.logged_in = true,
                    .email = text_member(*reply, "email"),
                    .nickname = text_member(*reply, "nickname"),
                    .plan = text_member(*reply, "plan"),
                    .credits = credits_member(*reply)};
}

}  // namespace

void register_auth_commands(CommandTable& table) {
  table.add("auth_register", {"email", "password", "nickname"}, auth_register);
  table.add("auth_login", {"email", "password"}, auth_login);
  table.add("auth_forgot", {"email"}, auth_forgot);
  table.add("auth_reset", {"email", "code", "newPassword"}, auth_reset);
  table.add("auth_logout", auth_logout);
  table.add("auth_status", auth_status);
}

}  // namespace vistora
