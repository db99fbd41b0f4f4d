#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "app/command_table.hpp"

namespace vistora {

// True when the environment asks for the commands that only the end-to-end
// suite uses (VISTORA_TEST_HOOKS=1) and the program was built for the tests.
// The program users run never has them.
bool test_hooks_enabled();

// The program that opens addresses in place of the desktop's handler
// (VISTORA_URL_LAUNCHER, so the end-to-end suite sees what would open), in a
// build for the tests only; nothing otherwise.
std::optional<std::string> test_url_launcher();

// The release endpoint that replaces the built-in one (VISTORA_UPDATE_ENDPOINT,
// so the end-to-end suite can serve releases on this computer), in a build for
// the tests only; nothing otherwise.
std::optional<std::string> test_update_endpoint();

// A script file the window runs at the start of every page, with the page's
// title printed on standard output (VISTORA_PAGE_PROBE, so the window bench
// can time the page's frames), in a build for the tests only; nothing otherwise.
std::optional<std::string> test_page_probe();

// Adds `test_emit_event` {name, value}: answers null at once and pushes the
// event `name` with the payload {"value": value} from a worker thread.
void register_test_hooks(CommandTable& table);

}  // namespace vistora
