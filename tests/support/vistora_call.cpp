/*
 * Puts the binary's path before the arguments and points both HOME and XDG_DATA_HOME at the
 * object's temporary folder.
 */
#include "support/vistora_call.hpp"

namespace vistora {

ProcessOutput VistoraCall::operator()(const std::vector<std::string>& args) const {
  std::vector<std::string> argv{VISTORA_CALL_BIN};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_process(argv, {{"XDG_DATA_HOME", home.path().string()}, {"HOME", home.path().string()}});
}

}  // namespace vistora
