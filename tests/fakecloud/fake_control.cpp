/*
 * Turns POST requests under a reserved path prefix into calls on the running FakeCloud and its
 * service. serve_control() returns false for other paths, which lets the cloud log and answer them
 * as usual. Once the prefix matches it returns true, with either a success or a 400 already
 * written to the response.
 */
#include "fakecloud/fake_control.hpp"

#include <httplib.h>

#include <optional>

#include "fakecloud/fake_cloud.hpp"
#include "fakecloud/fake_service.hpp"

namespace fakecloud {

namespace {

constexpr std::string_view kPrefix = "/_test/";

// A whole-number field, `fallback` when absent; nothing when present but not one.
std::optional<int64_t> whole_number(const Json& body, const char* key, std::optional<int64_t> fallback) {
  if (!body.contains(key)) return fallback;
  // A number sent as a string, such as "5", or a fraction gives nothing rather than the fallback,
  // so callers can tell a bad field from an absent one.
  return body[key].is_number_integer() ? std::optional(body[key].get<int64_t>()) : std::nullopt;
}

struct Spending {
  std::string email;
  int64_t credits;
  int days_ago;
};

// The booking a spend request asks for; nothing when a field is missing or out of range.
std::optional<Spending> spending_of(const Json& body) {
  std::string email = text_of(body, "email");
  auto credits = whole_number(body, "credits", std::nullopt);
  auto days_ago = whole_number(body, "days_ago", 0);
  // The upper bound is checked while the value is still 64 bits wide, so the cast to int below
  // cannot lose anything.
  if (email.empty() || !credits || !days_ago || *days_ago < 0 || *days_ago > 3660) return std::nullopt;
  return Spending{email, *credits, static_cast<int>(*days_ago)};
}

void answer(httplib::Response& res, int status, const Json& body) {
  res.status = status;
  res.set_content(vistora::json_dump(body), "application/json");
}

}  // namespace

bool serve_control(FakeCloud& cloud, const httplib::Request& req, httplib::Response& res) {
  if (!req.path.starts_with(kPrefix)) return false;
  Json body = vistora::json_parse(req.body).value_or(Json());
  if (req.method != "POST" || !body.is_object()) {
    answer(res, 400, Json{{"code", "E_PARAM"}, {"message", "POST a JSON object"}});
    return true;
  }
  std::string command = req.path.substr(kPrefix.size());
  std::string gate = text_of(body, "gate");
  std::string method = text_of(body, "method");
  std::string path = text_of(body, "path");
  if (command == "hold" && !gate.empty() && !method.empty() && path.starts_with("/")) {
    // Joins the end of the queue for that method and path, behind replies scripted earlier.
    cloud.script(method, path, Reply::service().held(gate));
  } else if (command == "open" && !gate.empty()) {
    cloud.open_gate(gate);
  } else if (auto spent = spending_of(body); command == "spend" && spent) {
    cloud.service().record_spending(spent->email, spent->credits, spent->days_ago);
  } else {
    // Known commands with missing or bad fields end up here too, for example "open" without a
    // gate.
    answer(res, 400, Json{{"code", "E_PARAM"}, {"message", "unknown control request: " + command}});
    return true;
  }
  answer(res, 200, Json{{"ok", true}});
  return true;
}

}  // namespace fakecloud
