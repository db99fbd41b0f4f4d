/*
 * Supplies the stored identifier of this installation and a readable name made of the host name
 * and the platform chosen at compile time.
 */
#include "services/device.hpp"

#include <unistd.h>

#include <array>
#include <cstdlib>

#include "cloud/utf8.hpp"
#include "core/ids.hpp"
#include "core/text.hpp"
#include "services/settings.hpp"

namespace vistora {

namespace {

#if defined(_WIN32)
constexpr const char* kOsName = "windows";
#elif defined(__APPLE__)
constexpr const char* kOsName = "macos";
#else
// Every platform other than Windows and Apple's gets this name.
constexpr const char* kOsName = "linux";
#endif

}  // namespace

std::string device_id_get_or_create(DbPool& pool) {
  auto stored = setting_get(pool, "device_id");
  if (stored.ok() && *stored && !(*stored)->empty()) return **stored;
  std::string id = new_id();
  (void)setting_set(pool, "device_id", id);
  return id;
}

std::string device_host_name() {
  if (const char* env = std::getenv("HOSTNAME"); env && is_valid_utf8(env)) return env;
  std::array<char, 256> buf{};
  // The last byte stays zero, because gethostname may cut a long name without ending it.
  if (gethostname(buf.data(), buf.size() - 1) != 0) return "";
  return trim_ws(repair_utf8(buf.data()));
}

std::string device_name() { return device_host_name() + " (" + kOsName + ")"; }

}  // namespace vistora
