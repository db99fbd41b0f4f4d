#include "services/media_probe.hpp"

#include <gtest/gtest.h>

namespace vistora {
namespace {

TEST(MediaDuration, ReadsTheFirstLengthLine) {
  struct Case {
    std::string text;
    double seconds;  // after rounding to the millisecond
  };
  std::vector<Case> cases{
      {"  Duration: 00:00:02.0625, start: 0.000000, bitrate: 12 kb/s\n", 2.063},
      {"Duration: 01:00:00.00, start: 0", 3600},
      {"Input #0\n  Duration: 00:01:05.48, start: 0.0\n  Duration: 00:00:09.00,", 65.48},
      {"  Duration: N/A, start: 0.000000, bitrate: N/A", 0},
      {"no length here", 0},
      {"", 0},
      {"Duration:\t 00:02:03\n", 123},             // no comma: the rest of the text
      {"Duration: 00:xx:07.5, start", 7.5},         // an unreadable piece counts as 0
      {"Duration: 1:2, start", 3720},               // a missing piece counts as 0
      {"Duration: 0:0:1:9, start", 1},              // pieces after the third are ignored
      {"Duration: 00:00:00.0005, start", 0.001},    // half a millisecond rounds away from zero
      {"duration: 00:00:05.00, start", 0},          // the label is case-sensitive
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(round_to_ms(parse_media_duration(c.text)), c.seconds) << c.text;
}

}  // namespace
}  // namespace vistora
