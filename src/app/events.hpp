#pragma once
#include <string_view>

#include "core/json.hpp"

namespace vistora {

// Where pushed events ("task_updated", "export_progress", "package_progress") go: the window's page
// in the app, a recorder in tests. `emit` may be called from any thread.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit(std::string_view name, const Json& payload) = 0;
};

}  // namespace vistora
