#include "fakecloud/fake_control.hpp"

#include <httplib.h>

#include "fakecloud/fake_cloud.hpp"

namespace fakecloud {

namespace {

constexpr std::string_view kPrefix = "/_test/";

std::string text_of(const Json& body, const char* key) {
  return body.contains(key) && body[key].is_string() ? body[key].get<std::string>() : std::string();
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
    cloud.script(method, path, Reply::service().held(gate));
  } else if (command == "open" && !gate.empty()) {
    cloud.open_gate(gate);
  } else {
    answer(res, 400, Json{{"code", "E_PARAM"}, {"message", "unknown control request: " + command}});
    return true;
  }
  answer(res, 200, Json{{"ok", true}});
  return true;
}

}  // namespace fakecloud
