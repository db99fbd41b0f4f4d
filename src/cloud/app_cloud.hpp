#pragma once
#include "app/app.hpp"
#include "cloud/cloud_client.hpp"

namespace vistora {

// A client for one operation of the running application: on the setting
// `server_base_url` (the empty text when it cannot be read) and the
// application's token store.
CloudClient app_cloud_client(App& app);

}  // namespace vistora
