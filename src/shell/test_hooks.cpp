#include "shell/test_hooks.hpp"

#include <cstdlib>
#include <string>

namespace vistora {

bool test_hooks_enabled() {
  const char* v = std::getenv("VISTORA_TEST_HOOKS");
  return v && std::string_view(v) == "1";
}

void register_test_hooks(CommandTable& table) {
  table.add("test_emit_event", {"name", "value"}, [](App& app, std::string name, std::string value) -> Result<Json> {
    app.runtime->spawn([events = app.events, name = std::move(name), value = std::move(value)] {
      Json payload = Json::object();
      payload["value"] = value;
      events->emit(name, payload);
    });
    return Json(nullptr);
  });
}

}  // namespace vistora
