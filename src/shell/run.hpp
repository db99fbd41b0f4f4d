#pragma once
// The application's start and stop around the desktop shell.
#include <string>
#include <vector>

namespace vistora {

struct RunOptions {
  bool automation = false;        // a WebDriver session may drive the window
  std::vector<std::string> argv;  // reused as they are for a relaunch
};

// Builds the built-in configuration on a thread with an 8 MiB stack, opens the
// window "main", runs setup (page calls wait until it returns), serves the page
// and runs the event loop. Closing the window ends the process after `on_exit`.
// A failing start ends the process with a fatal message on stderr. Never returns.
[[noreturn]] void run(const RunOptions& options);

}  // namespace vistora
