/*
 * Builds the errors that other code returns, turns them into JSON and maps a code text from
 * outside to the program's own constant. AppError keeps its code as a view, so a code read from a
 * received buffer has to pass through known_code before it is stored, or it would dangle once the
 * buffer is gone.
 */
#include "core/error.hpp"

#include <array>

namespace vistora {

namespace {
// known_code searches this list, so a new constant in the header needs an entry here and a higher
// count below.
constexpr std::array kAllCodes = {
    code::PARAM, code::NOT_FOUND, code::DB, code::IO, code::SERVER, code::NETWORK,
    code::NOT_LOGGED_IN, code::AUTH_EXPIRED, code::AUTH, code::KEYRING, code::CONNECT,
    code::PATH, code::MCP, code::FFMPEG, code::LLM_FORMAT, code::PROVIDER,
    code::TASK_STATE, code::ASSET_IN_USE, code::REF_LIMIT, code::EMPTY,
    code::PKG_VERSION, code::INSUFFICIENT_CREDITS, code::CONTENT_BLOCKED,
    code::RATE_LIMIT, code::QUOTA, code::PROVIDER_UNCONFIGURED, code::DEVICE_LIMIT,
    code::CONFLICT};
static_assert(kAllCodes.size() == 28);
}  // namespace

Json AppError::to_json() const {
  Json j = Json::object();
  j["code"] = std::string(code);
  j["detail"] = detail;
  return j;
}

AppError app_err(std::string_view c, std::string detail) { return {c, std::move(detail)}; }
AppError app_err_param(std::string detail) { return {code::PARAM, std::move(detail)}; }
AppError app_err_not_found(std::string detail) { return {code::NOT_FOUND, std::move(detail)}; }
AppError app_err_io(std::string detail) { return {code::IO, std::move(detail)}; }
AppError app_err_db(std::string detail) { return {code::DB, std::move(detail)}; }

std::optional<std::string_view> known_code(std::string_view text) {
  // Answers with c, not text: the characters are equal, but c views static storage.
  for (auto c : kAllCodes)
    if (c == text) return c;
  return std::nullopt;
}

}  // namespace vistora
