#include "services/media_tool.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>

#include "support/fake_program.hpp"
#include "support/temp_dir.hpp"

namespace vistora {
namespace {

namespace fs = std::filesystem;

struct MediaToolTest : ::testing::Test {
  TempDir dir;
  // Must stay below dir: members are initialised in order of declaration, and this one reads the
  // folder's path.
  MediaTool tool{{dir.path()}};

  void fake(const std::string& script) { write_fake_program(dir.path(), "ffmpeg", script); }
};

TEST_F(MediaToolTest, AMissingToolIsNotReady) {
  auto resolved = tool.resolve();
  ASSERT_FALSE(resolved.ok());
  EXPECT_EQ(resolved.error().code, "E_FFMPEG");
  EXPECT_TRUE(resolved.error().detail.starts_with("ffmpeg sidecar 未就绪: ")) << resolved.error().detail;

  // The caller's own prefix must not appear here; it is meant for failures after the program has
  // been found.
  auto ran = tool.run({"-i", "x"}, "ffmpeg 运行失败: ");
  ASSERT_FALSE(ran.ok());
  EXPECT_TRUE(ran.error().detail.starts_with("ffmpeg sidecar 未就绪: "));
  auto events = tool.run_with_events({}, [](ChildStream, std::string_view) {});
  ASSERT_FALSE(events.ok());
  EXPECT_TRUE(events.error().detail.starts_with("ffmpeg sidecar 未就绪: "));
}

TEST_F(MediaToolTest, AToolThatCannotStartFailsWithTheCallersText) {
  // The literal is split because "E" is a hex digit and would otherwise be read as part of the
  // escape. The file is found and may be executed, but the system cannot load it.
  std::ofstream(dir.path() / "ffmpeg") << "\x7f" "ELF garbage";
  fs::permissions(dir.path() / "ffmpeg", fs::perms::owner_all);

  auto ran = tool.run({}, "音频合成失败: ");
  ASSERT_FALSE(ran.ok());
  EXPECT_EQ(ran.error().code, "E_FFMPEG");
  EXPECT_TRUE(ran.error().detail.starts_with("音频合成失败: ")) << ran.error().detail;
  // Something must follow the prefix, so that the reason for the failure is not lost.
  EXPECT_GT(ran.error().detail.size(), std::string("音频合成失败: ").size());

  auto events = tool.run_with_events({}, [](ChildStream, std::string_view) {});
  ASSERT_FALSE(events.ok());
  EXPECT_TRUE(events.error().detail.starts_with("ffmpeg 运行失败: ")) << events.error().detail;
}

TEST_F(MediaToolTest, RunCollectsBothStreamsLineByLineAndTheExitCode) {
  // Arguments arrive one by one, spaces and quotes untouched; nothing on standard input.
  fake(R"(for a in "$@"; do printf '[%s]\n' "$a"; done; cat; printf 'warn\nlast' >&2; exit 3)");
  auto ran = tool.run({"-i", "a b.mov", "'q'", "$HOME"}, "ffmpeg 运行失败: ");
  ASSERT_TRUE(ran.ok()) << ran.error().detail;
  EXPECT_EQ(ran->out, "[-i]\n[a b.mov]\n['q']\n[$HOME]\n");
  // The script ends its error output without a line feed; collecting by lines adds one.
  EXPECT_EQ(ran->err, "warn\nlast\n");
  EXPECT_EQ(ran->exit.code, 3);
}

TEST_F(MediaToolTest, RunWithEventsHandsOverWholeLinesInOrderThenTheEnd) {
  // Lines split across writes still arrive whole; a last line without a line feed arrives too.
  fake(R"(printf 'out_time_us=1'; printf '000\nprogress=continue\n'; printf 'e1\ne2' >&2; printf 'tail')");
  std::mutex mu;
  std::vector<std::string> out, err;
  auto ended = tool.run_with_events({"-progress", "pipe:1"}, [&](ChildStream s, std::string_view line) {
    // The lock lets the two streams report from different threads. Order is compared within each
    // stream only, as nothing fixes it between them.
    std::lock_guard lock(mu);
    (s == ChildStream::Stdout ? out : err).emplace_back(line);
  });
  ASSERT_TRUE(ended.ok()) << ended.error().detail;
  EXPECT_EQ(ended->code, 0);
  EXPECT_EQ(out, (std::vector<std::string>{"out_time_us=1000", "progress=continue", "tail"}));
  EXPECT_EQ(err, (std::vector<std::string>{"e1", "e2"}));
}

// A line feed at the end closes the last line and does not start another, yet an empty line in the
// middle counts: "x\n\ny\n" gives "y", "" and "x". Bytes that are not valid UTF-8 become U+FFFD.
TEST(NewestLines, TakesTheLastLinesNewestFirst) {
  struct Case {
    std::string text;
    size_t n;
    std::string expected;
  };
  std::vector<Case> cases{
      {"a\nb\nc\nd\ne\nf\n", 4, "f | e | d | c"},
      {"a\nb", 4, "b | a"},
      {"", 4, ""},
      {"only\n", 4, "only"},
      {"x\n\ny\n", 3, "y |  | x"},
      {"bad \xff byte\n", 1, "bad \xef\xbf\xbd byte"},
  };
  for (const auto& c : cases) EXPECT_EQ(newest_lines(c.text, c.n), c.expected) << c.text;
}

}  // namespace
}  // namespace vistora
