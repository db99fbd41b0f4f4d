/*
 * Tests text helpers that work on Unicode code points in UTF-8 strings: trimming, truncating and
 * counting, with lower-casing limited to ASCII. The cases mix characters of one to four bytes with
 * the wider set of Unicode spaces.
 */
#include "core/text.hpp"

#include <gtest/gtest.h>

namespace vistora {
namespace {

TEST(TrimWs, StripsUnicodeWhiteSpaceAtBothEndsOnly) {
  // Inner spaces stay as they are, and the invalid byte 0xFF is kept as ordinary content.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"   ", ""},
      {"\t a b \t", "a b"},
      {"\u3000标题\u3000", "标题"},
      {"\u00A0x\u00A0", "x"},
      {"\r\n\v\f x \n", "x"},
      {"\u2003\u205Fmid dle\u2029", "mid dle"},
      {"a\u3000b", "a\u3000b"},
      {"  两个  空格  ", "两个  空格"},
      {"\u200Bzero width\u200B", "\u200Bzero width\u200B"},  // not white space
      {" \xFF bad ", "\xFF bad"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(trim_ws(in), out) << in;
}

TEST(TruncateChars, CountsCodePoints) {
  const struct {
    std::string in;
    size_t n;
    std::string out;
  } cases[] = {
      {"hello", 3, "hel"}, {"héllo", 2, "hé"}, {"日本語", 2, "日本"}, {"😀a", 1, "😀"},
      {"abc", 0, ""},      {"ab", 5, "ab"},    {"", 3, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(truncate_chars(c.in, c.n), c.out) << c.in << " " << c.n;
}

TEST(TruncateChars, NeverSplitsAUtf8Sequence) {
  const std::string mixed = "a é 日 😀 b";
  // The text has nine characters, so n runs to 10 and also covers a limit beyond the end.
  for (size_t n = 0; n <= count_chars(mixed) + 1; ++n) {
    const std::string cut = truncate_chars(mixed, n);
    ASSERT_EQ(mixed.compare(0, cut.size(), cut), 0);
    if (cut.size() < mixed.size()) {
      // UTF-8 continuation bytes have the form 10xxxxxx. In "é", C3 A9, a cut before A9 would be
      // caught because A9 & C0 is 80.
      EXPECT_NE(static_cast<unsigned char>(mixed[cut.size()]) & 0xC0, 0x80) << "cut inside a sequence at " << n;
    }
    EXPECT_EQ(count_chars(cut), std::min(n, count_chars(mixed)));
  }
}

TEST(CountNonWhiteSpace, SkipsEveryUnicodeWhiteSpaceCharacter) {
  const std::pair<std::string, size_t> cases[] = {
      {"", 0}, {" \t\n", 0}, {"你 好", 2}, {"\u3000a\u00A0b\u3000", 2}, {"😀 x", 2}, {"\u200B", 1},
  };
  for (const auto& [in, n] : cases) EXPECT_EQ(count_non_white_space(in), n) << in;
}

TEST(AsciiLower, OnlyAsciiLetters) { EXPECT_EQ(ascii_lower("MoV-É"), "mov-É"); }

}  // namespace
}  // namespace vistora
