#include "cloud/utf8.hpp"

#include <gtest/gtest.h>

namespace vistora {
namespace {

// Each fault alone, and behind runs of ASCII of every length around a word of
// eight bytes, so it is found wherever it falls.
TEST(IsValidUtf8, FindsEveryFaultWhereverItFalls) {
  const std::pair<std::string, bool> cases[] = {
      {"", true},
      {"rain", true},
      {"雨夜里他推开门", true},
      {"\xF0\x9F\x8E\xAC", true},     // U+1F3AC
      {"\xE9", false},                 // Latin-1
      {"\xC0\xAF", false},             // overlong "/"
      {"\xE0\x80\xAF", false},         // overlong
      {"\xED\xA0\x80", false},         // surrogate
      {"\xF4\x90\x80\x80", false},     // beyond U+10FFFF
      {"\xE9\x9B", false},             // cut short
      {"\x80", false},                 // a continuation alone
      {std::string("a\0b", 3), true},  // NUL is ASCII
  };
  for (const auto& [text, valid] : cases) {
    for (size_t before : {0, 1, 7, 8, 9, 15, 16, 17}) {
      std::string ascii(before, 'x');
      EXPECT_EQ(is_valid_utf8(ascii + text), valid) << before << " bytes before " << text;
      EXPECT_EQ(is_valid_utf8(ascii + text + ascii), valid) << before << " bytes around " << text;
    }
  }
}

TEST(Utf8, CodePointsAndBackForEveryLength) {
  const std::pair<std::string, std::u32string> cases[] = {
      {"", U""},
      {std::string("a\0", 2), std::u32string(U"a\0", 2)},
      {"\u00E9\u4E2D\U0001F600\U0010FFFF", U"\u00E9\u4E2D\U0001F600\U0010FFFF"},
      {"\u07FF\u0800\uFFFF\U00010000", U"\u07FF\u0800\uFFFF\U00010000"},
  };
  for (const auto& [text, points] : cases) {
    EXPECT_EQ(code_points(text), points) << text;
    std::string back;
    for (char32_t cp : points) append_utf8(back, cp);
    EXPECT_EQ(back, text);
  }
}

}  // namespace
}  // namespace vistora
