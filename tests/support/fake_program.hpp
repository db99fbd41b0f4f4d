#pragma once
// Executable stand-ins for side programs, written at test time.
#include <filesystem>
#include <string>

namespace vistora {

// Writes `script` (a /bin/sh script body) as the executable file `folder/name`
// and answers its path.
std::filesystem::path write_fake_program(const std::filesystem::path& folder, const std::string& name,
                                         const std::string& script);

}  // namespace vistora
