#include "render/clip_time.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace vistora {
namespace {

// Something shown from its start up to, not including, its end: a clip of one
// second covers 30 frames, and two clips laid end to end never share one.
TEST(FramesShown, FromTheStartUpToNotIncludingTheEnd) {
  const struct {
    double start, end;
    int64_t first, end_frame;
  } cases[] = {
      {0, 1, 0, 30},          {1, 2, 30, 60},     {1, 2.5, 30, 75},  {0.1, 0.2, 3, 6},
      {1.01, 1.02, 31, 31},   {2, 1, 60, 60},     {-1, 0.5, 0, 15},  {1e300, 1e301, 2592000, 2592000},
      {NAN, 1, 0, 30},
  };
  for (const auto& c : cases) {
    const FrameSpan span = frames_shown(c.start, c.end, 30);
    EXPECT_EQ(span.first, c.first) << c.start << " " << c.end;
    EXPECT_EQ(span.end, c.end_frame) << c.start << " " << c.end;
  }
  EXPECT_EQ(enabled_on(frames_shown(1, 2, 30), 30), "between(t,0.9833,1.9833)");
}

TEST(ReadPoint, SeeksALittleEarlyExceptNearTheStart) {
  const struct {
    double wanted, read;
  } cases[] = {{0, 0}, {1, 0}, {2.2, 0}, {2.25, 2.0}, {10.0004, 9.75}, {-3, 0}, {NAN, 0}, {1e300, 86400}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(read_point(c.wanted), c.read) << c.wanted;
}

TEST(SourceTime, FollowsTheFilesClockFromTheInPoint) {
  EditClip clip{.start_s = 2, .in_s = 5};
  EXPECT_DOUBLE_EQ(source_time(clip, 2), 5);
  EXPECT_DOUBLE_EQ(source_time(clip, 3.5), 6.5);
  EXPECT_DOUBLE_EQ(source_time(clip, 1), 4);
}

}  // namespace
}  // namespace vistora
