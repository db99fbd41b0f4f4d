/*
 * Writes a shell script to disk and marks it executable for its owner.
 */
#include "support/fake_program.hpp"

#include <fstream>

namespace vistora {

std::filesystem::path write_fake_program(const std::filesystem::path& folder, const std::string& name,
                                         const std::string& script) {
  std::filesystem::create_directories(folder);
  std::filesystem::path file = folder / name;
  {
    // The block closes the stream, so the script is written out before its path is returned.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << "#!/bin/sh\n" << script << "\n";
  }
  std::filesystem::permissions(file, std::filesystem::perms::owner_all);
  return file;
}

}  // namespace vistora
