/*
 * Turns the executable's folder and a PATH value into an ordered folder list, then probes that
 * list for the first runnable file of a given name.
 */
#include "platform/side_program.hpp"

#include <unistd.h>

#include <cstdlib>

#include "core/paths.hpp"

namespace vistora {

namespace fs = std::filesystem;

std::vector<fs::path> side_program_folders(std::string_view path_var) {
  std::vector<fs::path> folders;
  if (auto exe = executable_dir(); exe.ok()) folders.push_back(*exe);
  size_t begin = 0;
  // For "/a:/b" the entries start at 0 and 3, and `begin` then becomes 6, past the size of 5,
  // which ends the loop.
  while (begin <= path_var.size()) {
    size_t end = path_var.find(':', begin);
    if (end == std::string_view::npos) end = path_var.size();
    fs::path entry(path_var.substr(begin, end - begin));
    if (entry.is_absolute()) folders.push_back(entry);
    begin = end + 1;
  }
  return folders;
}

std::vector<fs::path> side_program_folders() {
  const char* path = std::getenv("PATH");
  return side_program_folders(path ? path : "");
}

Expected<fs::path, std::string> find_side_program(std::string_view name, const std::vector<fs::path>& folders) {
  std::string searched;
  for (const auto& folder : folders) {
    fs::path candidate = folder / name;
    std::error_code ec;
    // The file type is checked too because a searchable directory also passes X_OK; `ec` keeps an
    // unreadable path from throwing, so the search moves on.
    if (fs::is_regular_file(candidate, ec) && access(candidate.c_str(), X_OK) == 0) return candidate;
    searched += searched.empty() ? "" : ", ";
    searched += folder.string();
  }
  return unexpected(std::string(name) + " not found in " + (searched.empty() ? "any folder" : searched));
}

}  // namespace vistora
