/*
 * Writes, reads and lists files for tests, with contents handled as raw bytes.
 */
#include "support/files.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace vistora {

namespace fs = std::filesystem;

void write_file(const fs::path& path, const std::string& bytes) {
  // A bare file name has no parent folder to create.
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::vector<std::string> file_names(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  // directory_iterator gives no fixed order, so the sort makes results comparable.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace vistora
