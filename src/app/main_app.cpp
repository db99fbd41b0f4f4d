// vistora: the desktop application. Its one window shows the web interface.
//
//   vistora [--automation]
//
// --automation lets a WebDriver session (WebKitWebDriver) drive the window; a
// normal start never allows it.
#include <string>
#include <vector>

#include "shell/run.hpp"

int main(int argc, char** argv) {
  vistora::RunOptions options;
  options.argv.assign(argv, argv + argc);
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]) == "--automation") options.automation = true;
  vistora::run(options);
}
