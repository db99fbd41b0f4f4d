/*
 * Tests the path from overlay text to filter graph: the text is split into lines saved as files,
 * then one drawtext step per line is appended to the cursor's graph. Each step reads the label the
 * step before it wrote, so the cursor carries both the graph so far and the label to read next.
 * The counter numbers those labels and runs on from call to call.
 */
#include "render/text_overlay.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace vistora {
namespace {

// Writes the lines of `in` and draws them, as the render plan does.
Result<size_t> write_and_draw(GraphCursor& cursor, const std::filesystem::path& folder, DrawText in,
                              size_t counter) {
  // A failed write returns here, before the cursor is touched.
  auto written = TRY(write_text_lines(folder, std::move(in)));
  return draw_text_lines(cursor, written, counter);
}

class DrawTextLines : public ::testing::Test {
 protected:
  // The expected graphs depend on these values: start 1 and end 2.5 come out as 0.9833 and 2.4833,
  // both about 0.0167 s earlier.
  DrawText line(std::string text) {
    return DrawText{.stem = "s0",
                    .text = std::move(text),
                    .x = 0.5,
                    .y = 0.88,
                    .start = 1,
                    .end = 2.5,
                    .font_file = "/fonts/face.ttc",
                    .font_size = 23,
                    .color = "white",
                    .border = 3,
                    .line_height = 30};
  }
  std::string txt(const std::string& name) { return (dir.path() / name).string(); }

  TempDir dir;
  GraphCursor cursor{"", "b0"};
};

// A blank line takes neither a file number nor a place in the stack, so two lines of height 30 sit
// at -15 and +15.
TEST_F(DrawTextLines, BlankLinesAreDroppedAndLinesStackAroundThePosition) {
  auto counter = write_and_draw(cursor, dir.path(), line("第一行\n\n  第二行  \r\n"), 0);
  ASSERT_TRUE(counter.ok());
  EXPECT_EQ(*counter, 2u);
  EXPECT_EQ(read_file(dir.path() / "s0_0.txt"), "第一行");
  EXPECT_EQ(read_file(dir.path() / "s0_1.txt"), "第二行");
  EXPECT_EQ(cursor.label, "txt1");
  EXPECT_EQ(cursor.graph,
            "[b0]drawtext=fontfile='/fonts/face.ttc':textfile='" + txt("s0_0.txt") +
                "':expansion=none:fontcolor=white:fontsize=23:borderw=3:bordercolor=black@0.9:"
                "x=(w-text_w)/2+w*0.0000:y=h*0.8800+(-15.0)-text_h/2:enable='between(t,0.9833,2.4833)'[txt0];"
                "[txt0]drawtext=fontfile='/fonts/face.ttc':textfile='" +
                txt("s0_1.txt") +
                "':expansion=none:fontcolor=white:fontsize=23:borderw=3:bordercolor=black@0.9:"
                "x=(w-text_w)/2+w*0.0000:y=h*0.8800+(15.0)-text_h/2:enable='between(t,0.9833,2.4833)'[txt1];");
}

// Both coordinates are held to 0..1, but x is written as its distance from the centre: 1.7 becomes
// 1 and gives 0.5000, -3 becomes 0 and gives -0.5000.
TEST_F(DrawTextLines, OffsetsAndPositionLimits) {
  const struct {
    std::string text;
    double x, y;
    std::vector<std::string> expected;  // pieces that must appear, in order
  } cases[] = {
      {"one", 0.5, 0.5, {"w*0.0000", "h*0.5000+(0.0)"}},
      {"a\nb\nc", 0.5, 0.5, {"+(-30.0)", "+(0.0)", "+(30.0)"}},
      {"x", 1.7, -0.2, {"w*0.5000", "h*0.0000+"}},
      {"x", -3, 2, {"w*-0.5000", "h*1.0000+"}},
  };
  for (const auto& c : cases) {
    GraphCursor cur{"", "base"};
    auto l = line(c.text);
    l.x = c.x;
    l.y = c.y;
    ASSERT_TRUE(write_and_draw(cur, dir.path(), l, 0).ok());
    size_t at = 0;
    for (const auto& piece : c.expected) {
      // Searching on from the last match checks the order; after a miss the later pieces fail too.
      at = cur.graph.find(piece, at);
      EXPECT_NE(at, std::string::npos) << c.text << ": " << piece << " in " << cur.graph;
    }
  }
}

TEST_F(DrawTextLines, WhiteSpaceOnlyDrawsNothing) {
  auto counter = write_and_draw(cursor, dir.path(), line(" \n\t\n\u3000 "), 4);
  ASSERT_TRUE(counter.ok());
  EXPECT_EQ(*counter, 4u);
  EXPECT_EQ(cursor.graph, "");
  EXPECT_EQ(cursor.label, "b0");
}

TEST_F(DrawTextLines, CounterContinuesAcrossClipsAndTextNeverEntersTheGraph) {
  auto l = line("a'b:c,[d];e\\f");
  // Files are numbered from 0 for each text while labels follow the counter, so s0_0.txt goes with
  // txt3.
  ASSERT_EQ(*write_and_draw(cursor, dir.path(), l, 3), 4u);
  EXPECT_EQ(cursor.label, "txt3");
  EXPECT_EQ(cursor.graph.find("a'b"), std::string::npos);
  EXPECT_EQ(read_file(dir.path() / "s0_0.txt"), "a'b:c,[d];e\\f");
}

TEST_F(DrawTextLines, AnUnwritableFolderFailsInsteadOfDroppingTheLine) {
  auto counter = write_and_draw(cursor, dir.path() / "missing", line("字幕"), 0);
  ASSERT_FALSE(counter.ok());
  EXPECT_EQ(counter.error().code, code::IO);
}

// A hex colour needs six or eight digits after the #, whose case is kept; a word may carry one
// @opacity. Anything else falls back to white, even a value already in 0x form.
TEST(OverlayColor, OnlyHexAndColourWordsReachTheFilter) {
  const std::pair<const char*, const char*> cases[] = {
      {"#FF8800", "0xFF8800"},
      {"  #ff880080 ", "0xff880080"},
      {"", "white"},
      {"   ", "white"},
      {"red", "red"},
      {"Yellow", "Yellow"},
      {"red@0.5", "red@0.5"},
      {"red@.5", "red@.5"},
      {"#fff", "white"},
      {"#GG8800", "white"},
      {"red@", "white"},
      {"red@0.5.1", "white"},
      {"white:x=0,drawbox", "white"},
      {"red[vo];movie=x", "white"},
      {"0xFF8800", "white"},
      {"blue green", "white"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(overlay_color(in), out) << in;
}

}  // namespace
}  // namespace vistora
