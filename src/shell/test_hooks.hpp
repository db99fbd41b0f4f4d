#pragma once
#include <string_view>

#include "app/command_table.hpp"

namespace vistora {

// True when the environment asks for the commands that only the end-to-end
// suite uses (VISTORA_TEST_HOOKS=1). A normal start never has them.
bool test_hooks_enabled();

// Adds `test_emit_event` {name, value}: answers null at once and pushes the
// event `name` with the payload {"value": value} from a worker thread.
void register_test_hooks(CommandTable& table);

}  // namespace vistora
