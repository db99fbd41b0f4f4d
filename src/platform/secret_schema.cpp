/*
 * Builds one libsecret schema on first use and hands out its address, and turns a GError into
 * plain text.
 */
#ifndef _WIN32

#include "platform/secret_schema.hpp"

namespace vistora {

const SecretSchema* app_secret_schema() {
  static const SecretSchema schema = [] {
    // Zeroing the struct leaves a null attribute name after the two below, which ends the list.
    SecretSchema s{};
    s.name = VISTORA_APP_ID;
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &schema;
}

std::string take_secret_error(GError* error) {
  std::string text = error && error->message ? error->message : "unknown error";
  g_clear_error(&error);
  return text;
}

}  // namespace vistora

#endif
