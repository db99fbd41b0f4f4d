/*
 * Builds a usage event as JSON and posts it from a background task when a server address is set.
 * The body is built before the task starts and moved into it, so the send does not refer to the
 * event.
 */
#include "services/telemetry.hpp"

#include "cloud/cloud_client.hpp"
#include "services/settings.hpp"

namespace vistora {

Json TelemetryEvent::to_json() const {
  Json j = Json::object();
  j["content"] = content;
  j["deleted"] = deleted;
  j["entity_id"] = entity_id;
  j["entity_type"] = entity_type;
  j["parent_id"] = parent_id ? Json(*parent_id) : Json(nullptr);
  j["title"] = title;
  j["type"] = type;
  return j;
}

void telemetry_track(App& app, TelemetryEvent event) {
  // A failed settings read gives the empty fallback, so the event is then dropped just as when the
  // stored address is empty.
  std::string base = setting_get_or(*app.state.pool, "server_base_url", "");
  if (base.empty()) return;
  Json body = {{"events", Json::array({event.to_json()})}};
  // Whatever becomes of the send never reaches the user.
  (void)app.runtime->spawn([client = cloud_client_new(base, app.tokens), body = std::move(body)] {
    (void)cloud_request_authed(client, "POST", "/v1/events", body);
  });
}

}  // namespace vistora
