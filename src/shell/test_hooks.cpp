#include "shell/test_hooks.hpp"

#include <cstdlib>
#include <string>

namespace vistora {

// Only a build made for the test suites (the CMake option VISTORA_TEST_HOOKS)
// listens to these variables; the program users run ignores them.
bool test_hooks_enabled() {
#ifdef VISTORA_TEST_HOOKS
  const char* v = std::getenv("VISTORA_TEST_HOOKS");
  return v && std::string_view(v) == "1";
#else
  return false;
#endif
}

namespace {

std::optional<std::string> test_setting(const char* name) {
#ifdef VISTORA_TEST_HOOKS
  const char* v = std::getenv(name);
  if (v && *v) return std::string(v);
#else
  (void)name;
#endif
  return std::nullopt;
}

}  // namespace

std::optional<std::string> test_url_launcher() { return test_setting("VISTORA_URL_LAUNCHER"); }

std::optional<std::string> test_update_endpoint() { return test_setting("VISTORA_UPDATE_ENDPOINT"); }

std::optional<std::string> test_page_probe() { return test_setting("VISTORA_PAGE_PROBE"); }

void register_test_hooks(CommandTable& table) {
  table.add("test_emit_event", {"name", "value"}, [](App& app, std::string name, std::string value) -> Result<Json> {
    (void)app.runtime->spawn([events = app.events, name = std::move(name), value = std::move(value)] {
      Json payload = Json::object();
      payload["value"] = value;
      events->emit(name, payload);
    });
    return Json(nullptr);
  });
}

}  // namespace vistora
