#pragma once
#include <map>
#include <string>
#include <vector>

namespace vistora {

struct ProcessOutput {
  int exit_code = -1;
  std::string out, err;
};

// Runs a program (no shell; a bare name is looked up on PATH) with extra environment variables and waits for it.
ProcessOutput run_process(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {});

}  // namespace vistora
