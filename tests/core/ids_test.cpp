/*
 * Checks that new ids are well-formed version-7 UUIDs, unique and rising in creation order, and
 * that they begin with the current millisecond. The recogniser is tried on generated ids and on
 * texts that each break one part of the form.
 */
#include "core/ids.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <vector>

#include "core/clock.hpp"

namespace vistora {
namespace {

const std::regex kVersion7("[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");

// The 48-bit Unix time in milliseconds that leads a version-7 UUID.
int64_t time_prefix(const std::string& id) {
  // Joins digits 0-7 and 9-12, skipping the hyphen at index 8: "01890a5d-ac96-..." gives
  // 0x01890a5dac96.
  return std::stoll(id.substr(0, 8) + id.substr(9, 4), nullptr, 16);
}

TEST(Ids, TenThousandInATightLoopAreUniqueWellFormedAndInCreationOrder) {
  std::vector<std::string> ids;
  ids.reserve(10'000);
  for (int i = 0; i < 10'000; ++i) ids.push_back(new_id());

  EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size());
  for (const auto& id : ids) {
    ASSERT_TRUE(std::regex_match(id, kVersion7)) << id;
    ASSERT_TRUE(is_uuid_v7(id)) << id;
  }
  // Ids of the same millisecond share their first twelve digits, so the digits after them must
  // rise too. Comparing as text works because the width is fixed and the hex is lower case.
  for (size_t i = 1; i < ids.size(); ++i) ASSERT_LT(ids[i - 1], ids[i]) << "at " << i;
}

TEST(Ids, TimePrefixIsTheMillisecondClock) {
  for (int i = 0; i < 50; ++i) {
    const int64_t before = system_now_ms();
    const std::string id = new_id();
    const int64_t after = system_now_ms();
    // Equality is allowed, since the id and both readings may fall in one millisecond.
    EXPECT_GE(time_prefix(id), before);
    EXPECT_LE(time_prefix(id), after);
  }
}

TEST(Ids, RecognisesOnlyTheVersion7Form) {
  const struct {
    std::string text;
    bool ok;
  } cases[] = {
      {"01890a5d-ac96-774b-bcce-b302099a8057", true},
      {"01890A5D-AC96-774B-BCCE-B302099A8057", false},  // upper case
      {"01890a5d-ac96-474b-bcce-b302099a8057", false},  // version 4
      {"01890a5d-ac96-774b-ccce-b302099a8057", false},  // not the RFC variant
      {"01890a5dac96774bbcceb302099a8057", false},      // no hyphens
      {"01890a5d-ac96-774b-bcce-b302099a805", false},   // short
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_uuid_v7(c.text), c.ok) << c.text;
}

}  // namespace
}  // namespace vistora
