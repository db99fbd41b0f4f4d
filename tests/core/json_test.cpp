/*
 * Tests reading JSON under a nesting limit and writing it back with sorted keys. Depth is probed
 * exactly at the limit and one past it, and the sorter is then given the deepest value the reader
 * takes, so both must cope with the same depth.
 */
#include "core/json.hpp"

#include <gtest/gtest.h>

#include "support/deep_json.hpp"

namespace vistora {
namespace {

// One array of `n` empty arrays.
std::string wide_json_array(int n) {
  // For n = 2 this gives "[[],[]]", which is two levels deep whatever n above zero is.
  std::string out = "[";
  for (int i = 0; i < n; ++i) out += i ? ",[]" : "[]";
  return out + "]";
}

TEST(JsonRead, NestingUpToTheLimitIsReadAndDeeperIsRefused) {
  // The two mixed cases show that objects and arrays share one count: the outer object uses one
  // level, which leaves kJsonMaxDepth - 1 for the array inside.
  const struct {
    std::string text;
    bool read;
  } cases[] = {
      {deep_json_array(kJsonMaxDepth), true},
      {deep_json_array(kJsonMaxDepth + 1), false},
      {deep_json_object(kJsonMaxDepth), true},
      {deep_json_object(kJsonMaxDepth + 1), false},
      {deep_json_array(65000), false},
      {"{\"a\":" + deep_json_array(kJsonMaxDepth - 1) + "}", true},
      {"{\"a\":" + deep_json_array(kJsonMaxDepth) + "}", false},
      // Depth, not size: many siblings at a shallow level are fine.
      {wide_json_array(20000), true},
  };
  for (const auto& c : cases) {
    auto r = json_read(c.text);
    EXPECT_EQ(r.ok(), c.read) << c.text.substr(0, 40);
    if (!c.read) {
      EXPECT_EQ(r.error(), "JSON nested deeper than 128 levels");
    }
  }
}

TEST(JsonRead, AnUnclosedDeepTextIsRefusedForItsDepth) {
  // The text is also incomplete, but the depth error must win, so the limit has to be noticed
  // before the end of the input is reached.
  auto r = json_read(std::string(65000, '['));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "JSON nested deeper than 128 levels");
}

TEST(JsonRead, SyntaxErrorsCarryTheParsersReason) {
  for (std::string_view text : {"", "{", "[1,]", "1 2", "\"open"}) {
    auto r = json_read(text);
    ASSERT_FALSE(r.ok()) << text;
    // The JSON library starts its messages with a "[json.exception..." tag, which must not reach
    // the caller.
    EXPECT_EQ(r.error().find("[json.exception"), std::string::npos) << r.error();
    EXPECT_FALSE(r.error().empty());
  }
  EXPECT_EQ(*json_parse(" {\"a\":[1,2]} "), (Json{{"a", {1, 2}}}));
}

TEST(JsonRead, TheWatchSeesEventsWithinTheLimit) {
  int keys = 0;
  // The callback is told of the keys a, b and c. Returning true keeps the value just parsed.
  auto r = json_read(R"({"a":{"b":1},"c":2})", [&](int, Json::parse_event_t e, Json&) {
    if (e == Json::parse_event_t::key) ++keys;
    return true;
  });
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(keys, 3);
}

TEST(JsonSorted, SortsEveryObjectAndKeepsArrayOrder) {
  Json in = *json_parse(R"({"b":[{"z":1,"a":2},3],"a":{"y":null,"x":[true]}})");
  // The object inside the array has its keys sorted too, yet stays ahead of the 3.
  EXPECT_EQ(json_dump(json_sorted(in)), R"({"a":{"x":[true],"y":null},"b":[{"a":2,"z":1},3]})");
  EXPECT_EQ(json_dump(json_sorted(Json(5))), "5");
  EXPECT_EQ(json_dump(json_sorted(Json::array())), "[]");
}

TEST(JsonSorted, SortsTheDeepestValueTheReaderAccepts) {
  Json deep = *json_parse(deep_json_object(kJsonMaxDepth));
  EXPECT_EQ(json_dump(json_sorted(deep)), deep_json_object(kJsonMaxDepth));
}

}  // namespace
}  // namespace vistora
