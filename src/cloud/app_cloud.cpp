/*
 * Reads the base address at each call and keeps no client.
 */
#include "cloud/app_cloud.hpp"

#include "services/settings.hpp"

namespace vistora {

CloudClient app_cloud_client(App& app) {
  return cloud_client_new(setting_get_or(*app.state.pool, "server_base_url", ""), app.tokens);
}

}  // namespace vistora
