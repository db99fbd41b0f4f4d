#pragma once
#include <string>
#include <vector>

#include "core/json.hpp"
#include "support/run_process.hpp"
#include "support/temp_dir.hpp"

namespace vistora {

// Runs the built `vistora-call` against its own data folder (XDG_DATA_HOME).
struct VistoraCall {
  TempDir home;
  ProcessOutput operator()(const std::vector<std::string>& args) const;
  std::filesystem::path data_dir() const { return home.path() / "com.vistora.studio"; }
};

}  // namespace vistora
