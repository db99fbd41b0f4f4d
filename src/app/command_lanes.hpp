#pragma once
// Which lane of the runtime a command runs on.
#include <string_view>

#include "app/runtime.hpp"

namespace vistora {

// Quick for the commands answered from the local database and media folder
// alone; Blocking for every other command (cloud calls, child processes,
// files anywhere), a command added later included until it is listed here.
Lane command_lane(std::string_view command);

}  // namespace vistora
