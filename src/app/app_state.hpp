#pragma once
#include <filesystem>
#include <memory>

#include "db/pool.hpp"

namespace vistora {

// What every command that works on the database or on media receives.
struct AppState {
  std::shared_ptr<DbPool> pool;
  std::filesystem::path media_dir;  // absolute
};

}  // namespace vistora
