/*
 * Passes cost estimates, usage figures and credit orders to the cloud service and answers its
 * replies as they come. Each command fills absent optional arguments with defaults and sends one
 * authenticated request. Only the estimate reads local settings. Commands that name one order
 * build their path through a shared check, so a refused id ends the command before a request is
 * sent.
 */
#include <optional>
#include <string>

#include "cloud/app_cloud.hpp"
#include "commands/registry.hpp"
#include "core/text.hpp"
#include "services/settings.hpp"

namespace vistora {

namespace {

// The configured model behind a kind of AI operation; speech has none.
std::string model_for_kind(DbPool& pool, const std::string& kind) {
  if (kind == "tts") return "";
  // Any kind other than "image" and "llm" takes the video model, an unknown kind included; a new
  // kind with its own setting needs a branch here.
  const char* key = kind == "image" ? "model_image" : kind == "llm" ? "model_llm" : "model_video";
  return setting_get_or(pool, key, "");
}

// Asks what one operation would cost with the model and resolution a real
// request would carry.
Result<Json> ai_estimate(App& app, const std::string& kind, const std::optional<int64_t>& duration_s,
                         const std::optional<std::string>& resolution, const std::optional<int64_t>& n,
                         const std::optional<int64_t>& chars, const std::optional<std::string>& quality) {
  DbPool& pool = *app.state.pool;
  // Absent numbers go out as 0 and an absent quality as "", so the service cannot tell them from
  // values given that way. The resolution falls back to the setting, then to "720p"; one given as
  // an empty string is sent as it is.
  Json body = {{"kind", kind},
               {"model", model_for_kind(pool, kind)},
               {"duration_s", duration_s.value_or(0)},
               {"resolution", resolution ? *resolution : setting_get_or(pool, "resolution", "720p")},
               {"n", n.value_or(0)},
               {"chars", chars.value_or(0)},
               {"quality", quality.value_or("")}};
  return cloud_request_authed(app_cloud_client(app), "POST", "/v1/ai/estimate", body);
}

Result<Json> ai_usage_summary(App& app, const std::optional<int64_t>& days) {
  // Without `days` the query ends in "?days=30". The value is an integer, so it needs no encoding.
  return cloud_request_authed(app_cloud_client(app), "GET", "/v1/ai/usage/summary?days=" + std::to_string(days.value_or(30)));
}

// "/v1/orders/<id><tail>". An empty id, "." or ".." would address another
// resource once the path is normalised, so they are refused.
Result<std::string> order_path(const std::string& order_id, std::string_view tail) {
  if (order_id.empty() || order_id == "." || order_id == "..") return app_err_param("invalid order id");
  // Encoding keeps the id within one path segment: "a/b" with the tail "/pay" gives
  // "/v1/orders/a%2Fb/pay". Dots pass through encoding unchanged, which is why the check above is
  // needed as well.
  return "/v1/orders/" + percent_encode_component(order_id) + std::string(tail);
}

Result<Json> orders_list(App& app) { return cloud_request_authed(app_cloud_client(app), "GET", "/v1/orders"); }

Result<Json> order_create_credits(App& app, int64_t credits, const std::optional<std::string>& provider) {
  Json body = {{"type", "credits"}, {"credits", credits}, {"pay_provider", provider.value_or("wechat")}};
  return cloud_request_authed(app_cloud_client(app), "POST", "/v1/orders", body);
}

Result<Json> order_get(App& app, const std::string& order_id) {
  return cloud_request_authed(app_cloud_client(app), "GET", TRY(order_path(order_id, "")));
}

Result<Json> order_pay(App& app, const std::string& order_id) {
  return cloud_request_authed(app_cloud_client(app), "POST", TRY(order_path(order_id, "/pay")));
}

Result<Json> order_pay_mock(App& app, const std::string& order_id) {
  return cloud_request_authed(app_cloud_client(app), "POST", TRY(order_path(order_id, "/pay-mock")));
}

}  // namespace

void register_billing_commands(CommandTable& table) {
  // The argument names stand in the order of the handler's parameters after `app`; change both
  // together.
  table.add("ai_estimate", {"kind", "durationS", "resolution", "n", "chars", "quality"}, ai_estimate);
  table.add("ai_usage_summary", {"days"}, ai_usage_summary);
  table.add("orders_list", orders_list);
  table.add("order_create_credits", {"credits", "provider"}, order_create_credits);
  table.add("order_get", {"orderId"}, order_get);
  table.add("order_pay", {"orderId"}, order_pay);
  table.add("order_pay_mock", {"orderId"}, order_pay_mock);
}

}  // namespace vistora
