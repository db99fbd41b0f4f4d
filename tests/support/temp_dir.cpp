/*
 * Creates a uniquely named folder and removes it with its contents.
 */
#include "support/temp_dir.hpp"

#include <cstdlib>
#include <string>

namespace vistora {

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "vistora-test-XXXXXX").string();
  path_ = mkdtemp(tmpl.data());
}

TempDir::~TempDir() {
  std::error_code ec;
  // With ec, a failed removal does not throw out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

}  // namespace vistora
