#include "services/media_probe.hpp"

#include <gtest/gtest.h>

#include "support/files.hpp"
#include "support/run_process.hpp"
#include "support/temp_dir.hpp"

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

TEST(InputsWithSound, ReadsEachInputsStreams) {
  const std::string report =
      "Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'a.mp4':\n"
      "  Duration: 00:00:02.00, start: 0.000000, bitrate: 20 kb/s\n"
      "  Stream #0:0[0x1](und): Video: h264 (High), yuv420p, 64x64, 30 fps\n"
      "  Stream #0:1[0x2](und): Audio: aac (LC), 44100 Hz, stereo\n"
      "Input #1, mov,mp4,m4a,3gp,3g2,mj2, from 'Stream #1:0: Audio: b.mp4':\n"
      "  Stream #1:0[0x1](und): Video: h264 (High), yuv420p, 64x64, 30 fps\n"
      "Input #2, mp3, from 'c.mp3':\n"
      "  Stream #2:0: Audio: mp3, 44100 Hz, mono\n"
      "  Stream #9:0: Audio: mp3, 44100 Hz, mono\n"
      "d.mp4: No such file or directory\n";
  EXPECT_EQ(inputs_with_sound(report, 5),
            (std::vector<std::optional<bool>>{true, false, true, std::nullopt, std::nullopt}));
  EXPECT_EQ(inputs_with_sound("", 1), (std::vector<std::optional<bool>>{std::nullopt}));
}

// Many files in as few runs of the tool as a batch allows: a file the tool
// cannot read counts as holding sound, and the files after it are still asked.
TEST(FilesWithSound, AsksAboutManyFilesAtOnceAndGoesOnAfterAnUnreadableOne) {
  TempDir dir;
  const auto make = [&](const std::string& name, bool sound) {
    std::vector<std::string> argv{"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "color=s=32x32:d=0.2"};
    if (sound) argv.insert(argv.end(), {"-f", "lavfi", "-i", "sine=d=0.2"});
    argv.insert(argv.end(), {"-shortest", (dir.path() / name).string()});
    EXPECT_EQ(run_process(argv).exit_code, 0);
    return dir.path() / name;
  };
  const auto loud = make("loud.mp4", true), quiet = make("quiet.mp4", false);
  write_file(dir.path() / "text.mp4", "not a video");
  std::vector<std::filesystem::path> files;
  for (int i = 0; i < 40; ++i) {
    std::filesystem::copy_file(i % 2 ? loud : quiet, dir.path() / ("f" + std::to_string(i) + ".mp4"));
    files.push_back(dir.path() / ("f" + std::to_string(i) + ".mp4"));
  }
  files.insert(files.begin() + 5, dir.path() / "text.mp4");
  files.insert(files.begin() + 9, dir.path() / "missing.mp4");
  files.push_back(files[0]);
  std::vector<size_t> asked;
  auto sound = files_with_sound(MediaTool(), files, "ffmpeg 运行失败: ", [&](size_t n) { asked.push_back(n); });
  ASSERT_TRUE(sound.ok()) << sound.error().detail;
  for (int i = 0; i < 40; ++i)
    EXPECT_EQ(sound->contains(dir.path() / ("f" + std::to_string(i) + ".mp4")), i % 2 == 1) << i;
  EXPECT_TRUE(sound->contains(dir.path() / "text.mp4"));
  EXPECT_TRUE(sound->contains(dir.path() / "missing.mp4"));
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked.back(), 42u);
  EXPECT_LE(asked.size(), 5u);
}

}  // namespace
}  // namespace vistora
