#include "commands/registry.hpp"

namespace vistora {

std::shared_ptr<const CommandTable> all_commands() {
  auto table = std::make_shared<CommandTable>();
  register_settings_commands(*table);
  return table;
}

}  // namespace vistora
