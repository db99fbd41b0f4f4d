#pragma once
// Where the programs shipped beside the application (the media tool, the
// project-access server) are found: beside the running executable first, then
// in the folders of PATH.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace vistora {

// The folders searched for a side program, in order: the running executable's
// folder, then every absolute folder of `path_var` (a PATH value; empty and
// relative entries are skipped, so the current folder is never searched).
std::vector<std::filesystem::path> side_program_folders(std::string_view path_var);

// The same for this process: its executable's folder and its PATH.
std::vector<std::filesystem::path> side_program_folders();

// The first regular, executable file named `name` in `folders`. Fails with a
// text naming the program and the folders searched.
Expected<std::filesystem::path, std::string> find_side_program(std::string_view name,
                                                               const std::vector<std::filesystem::path>& folders);

}  // namespace vistora
