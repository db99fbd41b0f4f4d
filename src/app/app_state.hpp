#pragma once
#include <filesystem>
#include <memory>

#include "core/file_writes.hpp"
#include "db/pool.hpp"

namespace vistora {

// What every command that works on the database or on media receives.
struct AppState {
  std::shared_ptr<DbPool> pool;
  std::filesystem::path media_dir;  // absolute
  std::shared_ptr<FileWrites> writes;  // every file written where the caller chose
};

}  // namespace vistora
