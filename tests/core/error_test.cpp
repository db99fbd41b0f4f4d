/*
 * Pins the error codes and the JSON form of an error, both of which are compared as exact text.
 */
#include "core/error.hpp"

#include <gtest/gtest.h>


namespace vistora {
namespace {

TEST(AppError, JsonHasCodeThenDetail) {
  // The dumps are compared as text, so "code" must come first, and an empty detail is written out
  // rather than dropped.
  const std::pair<AppError, std::string> cases[] = {
      {app_err_io("disk full"), R"({"code":"E_IO","detail":"disk full"})"},
      {app_err_param(""), R"({"code":"E_PARAM","detail":""})"},
      {app_err_not_found("episode"), R"({"code":"E_NOT_FOUND","detail":"episode"})"},
      {app_err(code::MCP, "MCP 启动失败: x"), R"({"code":"E_MCP","detail":"MCP 启动失败: x"})"},
  };
  for (const auto& [err, json] : cases) EXPECT_EQ(json_dump(err.to_json()), json);
}

TEST(AppError, KnownCodeMapsExactlyTheSystemsCodes) {
  const std::string_view all[] = {
      "E_PARAM", "E_NOT_FOUND", "E_DB", "E_IO", "E_SERVER", "E_NETWORK", "E_NOT_LOGGED_IN",
      "E_AUTH_EXPIRED", "E_AUTH", "E_KEYRING", "E_CONNECT", "E_PATH", "E_MCP", "E_FFMPEG",
      "E_LLM_FORMAT", "E_PROVIDER", "E_TASK_STATE", "E_ASSET_IN_USE", "E_REF_LIMIT", "E_EMPTY",
      "E_PKG_VERSION", "E_INSUFFICIENT_CREDITS", "E_CONTENT_BLOCKED", "E_RATE_LIMIT", "E_QUOTA",
      "E_PROVIDER_UNCONFIGURED", "E_DEVICE_LIMIT", "E_CONFLICT"};
  // Fails the build if an entry is added or lost here without the count being changed too.
  static_assert(std::size(all) == 28);
  for (auto text : all) {
    const std::string received(text);  // a copy, as a code arrives from outside
    auto known = known_code(received);
    ASSERT_TRUE(known) << text;
    EXPECT_EQ(*known, text);
    // The result must point at the program's own constant. A view into the received text would
    // dangle once that string is gone.
    EXPECT_NE(known->data(), received.data());
  }
  // Matching is exact: other case, a trailing space or a bare prefix is not a known code.
  for (std::string_view stranger : {"E_CODE_INVALID", "e_param", "E_PARAM ", "", "E_", "PARAM"})
    EXPECT_FALSE(known_code(stranger)) << stranger;
}

TEST(AppError, ConstructorsSetTheirCodes) {
  EXPECT_EQ(app_err_param("x").code, code::PARAM);
  EXPECT_EQ(app_err_not_found("x").code, code::NOT_FOUND);
  EXPECT_EQ(app_err_io("x").code, code::IO);
  EXPECT_EQ(app_err_db("x").code, code::DB);
}

}  // namespace
}  // namespace vistora
