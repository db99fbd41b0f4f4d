#pragma once
// Usage events: fire-and-forget reports of changes to projects, episodes and
// shots. The caller waits only for one settings read.
#include <optional>
#include <string>

#include "app/app.hpp"
#include "core/json.hpp"

namespace vistora {

struct TelemetryEvent {
  std::string type;         // entity and verb joined by a dot: "project.create"
  std::string entity_type;  // "project", "episode" or "shot"
  std::string entity_id;
  std::optional<std::string> parent_id;
  std::string title;
  Json content = Json::object();
  bool deleted = false;

  // The seven keys, in ascending byte order.
  Json to_json() const;
};

// Sends the event in the background when `server_base_url` is not empty; never
// fails and never delays the caller beyond the settings read.
void telemetry_track(App& app, TelemetryEvent event);

}  // namespace vistora
