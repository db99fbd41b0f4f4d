#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace vistora {

// Writes `bytes` to `path`, making its folders first.
void write_file(const std::filesystem::path& path, const std::string& bytes);

// The whole content of `path`; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);

// The names of the entries of `dir`, sorted.
std::vector<std::string> file_names(const std::filesystem::path& dir);

}  // namespace vistora
