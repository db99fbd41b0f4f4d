/*
 * Exercises the cursor that reads JSON directly from text, one kind of value at a time. The
 * integer, real and text tests share a table-driven helper that starts a new cursor for each case
 * and compares the value or expects a refusal. The skipping tests also ask whether the cursor
 * reached the end, since passing over a value must consume all of it.
 */
#include "records/strict_json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vistora::records {
namespace {

template <class T>
struct Case {
  const char* text;
  std::optional<T> want;  // nothing: refused
};

// Reads each case's text with `read` and compares with what it should give.
template <class T, size_t N, class Read>
void expect_reads(const Case<T> (&cases)[N], Read read) {
  for (const auto& c : cases) {
    JsonCursor in(c.text);
    auto got = read(in);
    if (!c.want) {
      EXPECT_FALSE(got.ok()) << c.text;
    } else if (!got.ok()) {
      ADD_FAILURE() << c.text << ": " << got.error().why;
    } else if constexpr (std::is_same_v<T, double>) {
      EXPECT_DOUBLE_EQ(*got, *c.want) << c.text;
    } else {
      EXPECT_EQ(*got, *c.want) << c.text;
    }
  }
}

// The limits are tested one step either side: the largest value reads and the next one up is
// refused, not wrapped. Negative zero is refused too, because an integer could not keep its sign.
TEST(StrictJsonIntegers, AcceptOnlyWholeNumbersWithin64Bits) {
  const Case<int64_t> cases[] = {
      {"0", 0},
      {"-1", -1},
      {"  42", 42},
      {"9223372036854775807", std::numeric_limits<int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<int64_t>::min()},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {"-0", std::nullopt},
      {"1.0", std::nullopt},
      {"1e3", std::nullopt},
      {"01", std::nullopt},
      {"\"1\"", std::nullopt},
      {"true", std::nullopt},
      {"null", std::nullopt},
      {"-", std::nullopt},
  };
  expect_reads(cases, [](JsonCursor& in) { return in.integer(); });
}

// Overflow and underflow differ: 1e400 is refused, while 1e-400 quietly becomes 0.
TEST(StrictJsonReals, ReadAnyNumberButRefuseOverflow) {
  const Case<double> cases[] = {
      {"5", 5.0},           {"-2.5", -2.5},          {"1e3", 1000.0},          {"1E-2", 0.01},
      {"1e-400", 0.0},      {"1e400", std::nullopt}, {"-1e999", std::nullopt}, {".5", std::nullopt},
      {"1.", std::nullopt}, {"null", std::nullopt},
  };
  expect_reads(cases, [](JsonCursor& in) { return in.real(); });
}

TEST(StrictJsonTexts, DecodeEscapesAndRefuseLoneSurrogates) {
  const Case<std::string> cases[] = {
      {R"("")", ""},
      {R"("雨夜")", "雨夜"},
      {R"("a\"b\\c\/d\n\t")", "a\"b\\c/d\n\t"},
      {R"("\u00e9\u4e2d")", "é中"},
      {R"("\ud83c\udfac")", "\xF0\x9F\x8E\xAC"},
      {R"("\ud83c")", std::nullopt},
      {R"("\ud83cx")", std::nullopt},
      {R"("\udfac")", std::nullopt},
      {R"("\x")", std::nullopt},
      {"\"tab\there\"", std::nullopt},
      {R"("cut)", std::nullopt},
      {"7", std::nullopt},
  };
  expect_reads(cases, [](JsonCursor& in) { return in.text(); });
}

TEST(StrictJsonSkipping, PassesOverWellFormedValuesOnly) {
  const char* good[] = {
      "{}", "[]", R"({"a":[1,{"b":null}],"c":"x"})", "true", "-1.5e3", R"([[],{},""])", R"({"k":1,"k":2})"};
  for (const char* text : good) {
    JsonCursor in(text);
    EXPECT_TRUE(in.skip_value().ok()) << text;
    EXPECT_TRUE(in.at_end()) << text;
  }
  const char* bad[] = {"[1,]", R"({"a":1,})", R"({"a" 1})", "[1 2]", "{1:2}", "[", "nul", "[}", "'x'"};
  for (const char* text : bad) {
    JsonCursor in(text);
    auto skipped = in.skip_value();
    // A bad text may fail at once or leave something unread; either outcome counts as a refusal.
    EXPECT_FALSE(skipped.ok() && in.at_end()) << text;
  }
}

// At 200,000 levels, one call per level could exhaust the stack. The second text lacks a single
// closing bracket, so the depth must still be tracked exactly.
TEST(StrictJsonSkipping, NestingOfAnyDepthDoesNotRecurse) {
  const size_t depth = 200'000;
  std::string text = std::string(depth, '[') + std::string(depth, ']');
  JsonCursor in(text);
  EXPECT_TRUE(in.skip_value().ok());
  std::string unbalanced = std::string(depth, '[') + std::string(depth - 1, ']');
  JsonCursor cut(unbalanced);
  EXPECT_FALSE(cut.skip_value().ok());
}

TEST(StrictJsonWhiteSpace, OnlyTheFourJsonSpacesCount) {
  JsonCursor in(" \t\r\n7");
  EXPECT_EQ(*in.integer(), 7);
  // The literal is split because a hex escape takes in following hex digits, and the 7 would
  // otherwise become part of \xA0.
  JsonCursor nbsp(
      "\xC2\xA0"
      "7");
  EXPECT_FALSE(nbsp.integer().ok());
  JsonCursor formfeed("\f7");
  EXPECT_FALSE(formfeed.integer().ok());
}

}  // namespace
}  // namespace vistora::records
