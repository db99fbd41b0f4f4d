#include "render/text_runs.hpp"

#include <gtest/gtest.h>

#include "render/fonts.hpp"
#include "render/text_overlay.hpp"
#include "support/files.hpp"
#include "support/run_process.hpp"
#include "support/temp_dir.hpp"

namespace vistora {
namespace {

namespace fs = std::filesystem;

class TextRuns : public ::testing::Test {
 protected:
  void SetUp() override {
    auto face = overlay_font_default();
    ASSERT_TRUE(face) << "no font for Simplified Chinese: run scripts/setup";
    font = *face;
  }
  fs::path font;
};

TEST_F(TextRuns, CharactersTheFaceLacksAreCutIntoRunsOfAFaceThatHasThem) {
  const struct {
    std::string line;
    std::vector<std::string> runs;  // the runs' texts, in order
    std::vector<bool> own_face;
  } cases[] = {
      {"你好，world", {"你好，world"}, {true}},
      {"你好😀！", {"你好", "😀", "！"}, {true, false, true}},
      {"😀\uFE0F好", {"😀", "好"}, {false, true}},
      {"😀😃", {"😀😃"}, {false}},
      {"好\U0010FFFD", {"好\U0010FFFD"}, {true}},  // no face has it: left to the text's own
  };
  for (const auto& c : cases) {
    LineRuns runs = line_runs(c.line, font, 40, overlay_font_for_char);
    ASSERT_EQ(runs.runs.size(), c.runs.size()) << c.line;
    int64_t left = 0;
    for (size_t i = 0; i < runs.runs.size(); ++i) {
      EXPECT_EQ(runs.runs[i].text, c.runs[i]) << c.line;
      EXPECT_EQ(runs.runs[i].font == font, c.own_face[i]) << c.line << " run " << i;
      EXPECT_GE(runs.runs[i].left, left) << c.line;
      EXPECT_GE(runs.runs[i].top, 0) << c.line;
      left = runs.runs[i].left;
    }
    if (runs.runs.size() > 1) {
      EXPECT_GT(runs.width, left) << c.line;
      EXPECT_GT(runs.height, 20) << c.line;
    }
  }
}

TEST_F(TextRuns, AFaceThatCannotBeReadKeepsTheLineWhole) {
  LineRuns runs = line_runs("你好😀", "/nonexistent/face.ttf", 40, overlay_font_for_char);
  ASSERT_EQ(runs.runs.size(), 1u);
  EXPECT_EQ(runs.runs[0].text, "你好😀");
  EXPECT_EQ(runs.runs[0].font, "/nonexistent/face.ttf");
  EXPECT_EQ(line_runs("你好😀", font, 40, {}).runs.size(), 1u);  // no lookup: nothing to cut with
}

// Draws `text` as a subtitle on black and returns the frame's grey bytes.
std::string drawn_frame(const fs::path& folder, const std::string& text, const FaceForChar& face_for,
                        const fs::path& font) {
  DrawText in{.stem = "s" + std::to_string(text.size()), .text = text, .x = 0.5, .y = 0.5, .start = 0, .end = 1,
              .font_file = font, .font_size = 60, .color = "white", .border = 0, .line_height = 70};
  auto written = write_text_lines(folder, in, face_for);
  EXPECT_TRUE(written.ok());
  GraphCursor cursor{"", "0:v"};
  draw_text_lines(cursor, *written, 0);
  cursor.graph.pop_back();  // the last step's ";"
  auto out = run_process({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "color=black:s=320x120:d=0.1", "-filter_complex",
                          cursor.graph + ";[" + cursor.label + "]format=gray[grey]", "-map", "[grey]", "-frames:v", "1", "-f",
                          "rawvideo", "-"});
  EXPECT_EQ(out.exit_code, 0) << out.err << cursor.graph;
  return out.out;
}

size_t differing(const std::string& a, const std::string& b) {
  size_t n = 0;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) n += std::abs(a[i] - b[i]) > 64;
  return n;
}

// The middle of the lit columns of a 320-pixel-wide frame.
double lit_middle(const std::string& frame) {
  size_t first = 320, last = 0;
  for (size_t i = 0; i < frame.size(); ++i)
    if (static_cast<unsigned char>(frame[i]) > 64) first = std::min(first, i % 320), last = std::max(last, i % 320);
  return (static_cast<double>(first) + static_cast<double>(last)) / 2;
}

TEST_F(TextRuns, AnEmojiIsDrawnAsAGlyphAndTheLineStaysCentred) {
  TempDir dir;
  const std::string cut = drawn_frame(dir.path(), "好😀好", overlay_font_for_char, font);
  const std::string whole = drawn_frame(dir.path(), "好😀好", {}, font);  // the text's own face alone
  ASSERT_EQ(cut.size(), 320u * 120u);
  ASSERT_EQ(whole.size(), cut.size());
  // The emoji's pixels, not the missing-glyph mark of the text's own face.
  EXPECT_GT(differing(cut, whole), 200u);
  // Placed by the measure taken when the line was cut, as the filter centres
  // a line it measures itself.
  EXPECT_NEAR(lit_middle(cut), 160, 3);
  EXPECT_NEAR(lit_middle(whole), 160, 3);
}

}  // namespace
}  // namespace vistora
