// Credit orders of fakecloud. An order costs one fen a credit and stays
// pending with a WeChat-style payment link until its mock payment
// (POST /v1/orders/{id}/pay-mock, the stand-in for the phone paying), which
// marks it paid and credits its base credits to the account once. Each account
// sees only its own orders, newest first.
#include <algorithm>
#include <chrono>
#include <ctime>

#include "fakecloud/fake_service.hpp"

namespace fakecloud {

namespace {

std::string utc_now_text() {
  std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm parts{};
  gmtime_r(&now, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

// Orders are numbered "ord-N" in the order they were made.
int64_t order_number(const std::string& id) { return std::strtoll(id.c_str() + 4, nullptr, 10); }

}  // namespace

// The caller's order named by the path, or nothing (also for another account's order).
Json* FakeService::own_order(const Call& call) {
  auto it = orders_.find(call.groups[0]);
  return it == orders_.end() || it->second["email"] != call.email ? nullptr : &it->second;
}

ServiceAnswer FakeService::orders_list(Call& call) {
  std::lock_guard lock(mu_);
  std::vector<const Json*> own;
  for (const auto& [id, order] : orders_)
    if (order["email"] == call.email) own.push_back(&order);
  std::sort(own.begin(), own.end(), [](const Json* a, const Json* b) {
    return order_number((*a)["order_id"]) > order_number((*b)["order_id"]);
  });
  Json items = Json::array();
  for (const Json* order : own) items.push_back(*order);
  return reply(200, Json{{"items", items}});
}

ServiceAnswer FakeService::order_create(Call& call) {
  std::lock_guard lock(mu_);
  std::string id = "ord-" + std::to_string(next_id_++);
  int64_t credits = int_of(call.body, "credits", 100);
  orders_[id] = Json{{"id", id},
                     {"order_id", id},
                     {"email", call.email},
                     {"type", text_of(call.body, "type")},
                     {"credits", credits},
                     {"amount_cents", credits},
                     {"pay_provider", text_of(call.body, "pay_provider")},
                     {"status", "pending"},
                     {"created_at", utc_now_text()},
                     {"payment", {{"code_url", "weixin://wxpay/bizpayurl?pr=" + id}}}};
  return reply(200, orders_[id]);
}

ServiceAnswer FakeService::order_get(Call& call) {
  std::lock_guard lock(mu_);
  const Json* order = own_order(call);
  return order ? reply(200, *order) : error(404, "E_NOT_FOUND", "no such order");
}

ServiceAnswer FakeService::order_pay(Call& call) {
  std::lock_guard lock(mu_);
  const Json* order = own_order(call);
  if (!order) return error(404, "E_NOT_FOUND", "no such order");
  return reply(200, Json{{"id", (*order)["order_id"]},
                         {"order_id", (*order)["order_id"]},
                         {"amount_cents", (*order)["amount_cents"]},
                         {"payment", (*order)["payment"]},
                         {"pay_url", base_url_ + "/pay/" + call.groups[0]}});
}

ServiceAnswer FakeService::order_pay_mock(Call& call) {
  std::lock_guard lock(mu_);
  Json* order = own_order(call);
  if (!order) return error(404, "E_NOT_FOUND", "no such order");
  if ((*order)["status"] != "paid") {
    (*order)["status"] = "paid";
    accounts_[call.email].credits += (*order)["credits"].get<int64_t>();
  }
  return reply(200, *order);
}

}  // namespace fakecloud
