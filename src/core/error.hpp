#pragma once
// The one error type of the back end: a code from a closed set and a detail text.
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/result.hpp"

namespace vistora {

namespace code {
inline constexpr std::string_view PARAM = "E_PARAM";
inline constexpr std::string_view NOT_FOUND = "E_NOT_FOUND";
inline constexpr std::string_view DB = "E_DB";
inline constexpr std::string_view IO = "E_IO";
inline constexpr std::string_view SERVER = "E_SERVER";
inline constexpr std::string_view NETWORK = "E_NETWORK";
inline constexpr std::string_view NOT_LOGGED_IN = "E_NOT_LOGGED_IN";
inline constexpr std::string_view AUTH_EXPIRED = "E_AUTH_EXPIRED";
inline constexpr std::string_view AUTH = "E_AUTH";
inline constexpr std::string_view KEYRING = "E_KEYRING";
inline constexpr std::string_view CONNECT = "E_CONNECT";
inline constexpr std::string_view PATH = "E_PATH";
inline constexpr std::string_view MCP = "E_MCP";
inline constexpr std::string_view FFMPEG = "E_FFMPEG";
inline constexpr std::string_view LLM_FORMAT = "E_LLM_FORMAT";
inline constexpr std::string_view PROVIDER = "E_PROVIDER";
inline constexpr std::string_view TASK_STATE = "E_TASK_STATE";
inline constexpr std::string_view ASSET_IN_USE = "E_ASSET_IN_USE";
inline constexpr std::string_view REF_LIMIT = "E_REF_LIMIT";
inline constexpr std::string_view EMPTY = "E_EMPTY";
inline constexpr std::string_view PKG_VERSION = "E_PKG_VERSION";
inline constexpr std::string_view INSUFFICIENT_CREDITS = "E_INSUFFICIENT_CREDITS";
inline constexpr std::string_view CONTENT_BLOCKED = "E_CONTENT_BLOCKED";
inline constexpr std::string_view RATE_LIMIT = "E_RATE_LIMIT";
inline constexpr std::string_view QUOTA = "E_QUOTA";
inline constexpr std::string_view PROVIDER_UNCONFIGURED = "E_PROVIDER_UNCONFIGURED";
inline constexpr std::string_view DEVICE_LIMIT = "E_DEVICE_LIMIT";
inline constexpr std::string_view CONFLICT = "E_CONFLICT";
}  // namespace code

struct AppError {
  std::string_view code;  // always one of the constants above
  std::string detail;

  Json to_json() const;
  bool operator==(const AppError&) const = default;
};

template <class T>
using Result = Expected<T, AppError>;
using Status = Result<void>;

AppError app_err(std::string_view code, std::string detail);
AppError app_err_param(std::string detail);
AppError app_err_not_found(std::string detail);
AppError app_err_io(std::string detail);
AppError app_err_db(std::string detail);

// Maps a code text received from outside to the program's own constant,
// or nothing when the code is not one of the system's.
std::optional<std::string_view> known_code(std::string_view text);

}  // namespace vistora
