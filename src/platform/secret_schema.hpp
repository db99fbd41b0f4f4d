#pragma once
// What every entry of this application in the desktop's Secret Service shares:
// the schema (service + account attributes) and the way a libsecret error is read.
#ifndef _WIN32

#include <libsecret/secret.h>

#include <string>

namespace vistora {

// The schema named by the application identifier, keyed by "service" and "account".
const SecretSchema* app_secret_schema();

// Takes the error's text (or a fallback when there is none) and frees the error.
std::string take_secret_error(GError* error);

}  // namespace vistora

#endif
