#pragma once
#include <memory>

#include "app/command_table.hpp"

namespace vistora {

// Every command family adds its commands here.
void register_settings_commands(CommandTable& table);

// The table of every command of the application.
std::shared_ptr<const CommandTable> all_commands();

}  // namespace vistora
