/*
 * Checks the two helpers that put numbers and file paths into filter graph text, where a path must
 * come through two rounds of parsing unchanged.
 */
#include "render/graph_text.hpp"

#include <gtest/gtest.h>

namespace vistora {
namespace {

TEST(Fixed, WritesExactDecimalsWithoutExponent) {
  const struct {
    double v;
    int digits;
    const char* out;
  } cases[] = {
      {2.5, 3, "2.500"}, {4.55, 3, "4.550"}, {0.0, 4, "0.0000"}, {-15.0, 1, "-15.0"},
      {1e20, 1, "100000000000000000000.0"}, {0.12345, 4, "0.1235"}, {11664.0, 1, "11664.0"},
  };
  for (const auto& c : cases) EXPECT_EQ(fixed(c.v, c.digits), c.out) << c.v;
}

TEST(GraphOptionValue, PlainPathsAreOnlyQuotedAndSpecialCharactersSurviveBothParsers) {
  // For it's, the first parser joins the quoted parts and the bare \' into it\'s, and the second
  // takes the backslash away.
  const std::pair<const char*, const char*> cases[] = {
      {"/usr/share/fonts/a b.ttc", "'/usr/share/fonts/a b.ttc'"},
      {"C:/Windows/Fonts/msyh.ttc", R"('C\:/Windows/Fonts/msyh.ttc')"},
      {R"(C:\tmp\vs_sub\s0_0.txt)", R"('C\:\\tmp\\vs_sub\\s0_0.txt')"},
      {"/tmp/it's", R"('/tmp/it\'\''s')"},
      {"/tmp/[x];y,z", "'/tmp/[x];y,z'"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(graph_option_value(in), out) << in;
}

}  // namespace
}  // namespace vistora
