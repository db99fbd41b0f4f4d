/*
 * Checks percent_decode against a table of inputs and expected bytes, from plain text through
 * broken escapes to invalid UTF-8.
 */
#include "shell/url_path.hpp"

#include <gtest/gtest.h>

namespace vistora {
namespace {

TEST(PercentDecode, DecodesEscapesAndRepairsBadUtf8) {
  struct Row {
    const char* in;
    const char* out;
  } rows[] = {
      {"", ""},
      {"/plain/path", "/plain/path"},
      {"a%20b", "a b"},
      {"%2e%2E", ".."},
      {"%E9%95%9C", "镜"},
      {"%", "%"},
      {"%4", "%4"},
      {"%zz", "%zz"},
      {"%FF", "\xEF\xBF\xBD"},
      {"%E9%95", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"%ED%A0%80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate is not UTF-8
  };
  for (const auto& r : rows) EXPECT_EQ(percent_decode(r.in), std::string(r.out)) << r.in;
  // Kept out of the table because a const char* row would end at the NUL and expect an empty
  // string.
  EXPECT_EQ(percent_decode("%00"), std::string("\0", 1));
}

}  // namespace
}  // namespace vistora
