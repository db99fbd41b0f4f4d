/*
 * Tests how an episode's shots become files for an editor: SRT subtitles, file names and an FCPXML
 * timeline. Subtitles and timeline both lay clips end to end, so each start is the sum of the
 * lengths before it. Text is cleaned for its target format on the way, with separate rules for
 * cues and for XML. Most checks compare whole strings, so a change in spacing or line breaks fails
 * them.
 */
#include "services/episode_export.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace vistora {
namespace {

ShotExportRow shot(int64_t seconds, std::optional<std::string> dialogue = std::nullopt) {
  ShotExportRow row;
  row.scene_no = 1;
  row.shot_no = 1;
  row.duration_s = seconds;
  row.dialogue = std::move(dialogue);
  return row;
}

TEST(Srt, CuesFollowTheShotsLaidEndToEnd) {
  // The silent 8 s shot uses up time but no cue number: the second cue starts at 5 + 8 = 13 and
  // ends at 13 + 6 = 19.
  SrtFile srt = build_srt({shot(5, "你好"), shot(8), shot(6, " 再见 ")});
  EXPECT_EQ(srt.cues, 2);
  EXPECT_EQ(srt.text,
            "1\n00:00:00,000 --> 00:00:05,000\n你好\n\n"
            "2\n00:00:13,000 --> 00:00:19,000\n再见\n\n");
}

// Dialogue that is absent, empty or only white space, U+3000 included, makes no cue. The three
// shots before "x" still add 4 s each, so its cue starts at 12.
TEST(Srt, ShotsWithoutALineStillMoveTheClock) {
  SrtFile srt = build_srt({shot(4, ""), shot(4, " \u3000 "), shot(4), shot(2, "x")});
  EXPECT_EQ(srt.text, "1\n00:00:12,000 --> 00:00:14,000\nx\n\n");
  EXPECT_EQ(build_srt({}).text, "");
  EXPECT_EQ(build_srt({shot(3)}).cues, 0);
}

// A length of -30 counts as 0, yet its cue is still written, starting and ending at zero. Two
// shots of the largest int64 would overflow a plain sum, which is undefined for signed integers,
// so the clock stops at the maximum.
TEST(Srt, NegativeLengthsCountAsZeroAndSumsSaturate) {
  int64_t max = std::numeric_limits<int64_t>::max();
  SrtFile srt = build_srt({shot(-30, "a"), shot(max, "b"), shot(max, "c")});
  EXPECT_NE(srt.text.find("1\n00:00:00,000 --> 00:00:00,000\na"), std::string::npos);
  EXPECT_EQ(saturating_add(max, 5), max);
  EXPECT_EQ(saturating_add(2, 3), 5);
}

TEST(Srt, TimesAndCueTexts) {
  struct Case {
    int64_t seconds;
    // 3725 s is 1 h, 2 min and 5 s. Hours are not wrapped or cut, so 360000 s needs three digits.
    std::string text;
  } times[] = {{0, "00:00:00,000"}, {59, "00:00:59,000"}, {3725, "01:02:05,000"}, {360000, "100:00:00,000"}};
  for (const auto& c : times) EXPECT_EQ(srt_time(c.seconds), c.text) << c.seconds;

  // A blank line ends a cue in SRT, so inner blank lines are removed and all line endings become
  // \n. An arrow inside the dialogue could pass for a timing line, so U+200B splits it before the
  // ">". Each byte that is not valid UTF-8 here becomes its own U+FFFD, while control characters
  // and noncharacters are dropped. The explicit length 5 keeps the string from ending at its NUL.
  struct Line {
    std::string dialogue, cue;
  } lines[] = {
      {"  a\nb  ", "a\nb"},         {"a\r\nb", "a\nb"},   {"a\rb", "a\nb"},
      {"a\n\n\nb", "a\nb"},         {"a\n \u3000\nb", "a\nb"}, {"\n\n", ""},
      {std::string("a\0b\x01\x1f", 5), "ab"},
      {"x\uFFFEy\uFFFF\uFDD0\U0001FFFE", "xy"},
      {"\xED\xA0\x80|\xC0\xAF|\xFF", "\uFFFD\uFFFD\uFFFD|\uFFFD\uFFFD|\uFFFD"},
      {"00:00:00,000 --> 00:00:09,000", "00:00:00,000 --\u200B> 00:00:09,000"},
      {"a-->b-->", "a--\u200B>b--\u200B>"},
  };
  for (const auto& c : lines) EXPECT_EQ(cue_text(c.dialogue), c.cue) << c.dialogue;
}

// Two digits is a minimum, so 123 stays whole; the take number is not padded at all.
TEST(ExportNames, AreZeroPaddedToTwoDigits) {
  EXPECT_EQ(episode_file_name(3, ".srt"), "E03.srt");
  EXPECT_EQ(episode_file_name(123, ".srt"), "E123.srt");
  EXPECT_EQ(episode_file_name(4, ".fcpxml"), "E04.fcpxml");
  EXPECT_EQ(clip_name(1, 2, 3), "E01_S02_C03");
  EXPECT_EQ(take_export_name(1, 1, 2, 3), "E01_S01_C02_take3.mp4");
  EXPECT_EQ(take_export_name(12, 10, 100, 12), "E12_S10_C100_take12.mp4");
}

TEST(XmlEscape, EscapesMarkupAndDropsWhatXmlForbids) {
  // Text that already looks escaped is escaped again, so "&amp;" survives a round trip as typed.
  // The literal before "b" is split because a hex escape would otherwise take the b as another
  // digit.
  struct Case {
    std::string in, out;
  } cases[] = {
      {"a&b\"c", "a&amp;b&quot;c"}, {"<x>", "&lt;x&gt;"}, {"it's", "it's"},
      {"&amp;", "&amp;amp;"},       {std::string("a\0b\x01\x1f", 5) + "\tc\n\r", "ab\tc\n\r"},
      // U+FFFE and U+FFFF go; their neighbours U+FFFD, U+FFEF and U+10000 stay, and so does DEL.
      {"剧\uFFFE集\uFFFF", "剧集"},
      {"\uFFFD\uFFEF\U00010000\x7f", "\uFFFD\uFFEF\U00010000\x7f"},
      // Bytes that are not UTF-8 (an encoded surrogate, a cut sequence) become U+FFFD.
      {"a\xED\xA0\x80" "b", "a\uFFFD\uFFFD\uFFFDb"},
      {"a\xEF\xBF", "a\uFFFD\uFFFD"},
  };
  for (const auto& c : cases) EXPECT_EQ(xml_escape(c.in), c.out) << c.in;
}

TEST(Fcpxml, LaysTheClipsOnOneStoryline) {
  // Asset ids come from the clip's own index, so a gap stays visible: 0 and 2 give a0 and a2.
  // Offsets come from the lengths instead: the second clip starts at 5 s and the sequence lasts 5
  // + 6 = 11 s.
  std::string doc = build_fcpxml("A&B \"剧\"", 1, {{0, "E01_S01_C01", 5}, {2, "E01_S01_C03", 6}});
  EXPECT_EQ(doc,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<!DOCTYPE fcpxml>\n"
            "<fcpxml version=\"1.9\">\n"
            "  <resources>\n"
            "      <format id=\"r1\" name=\"FFVideoFormatRateUndefined\" frameDuration=\"1/25s\"/>\n"
            "      <asset id=\"a0\" name=\"E01_S01_C01\" start=\"0s\" duration=\"5s\" hasVideo=\"1\" hasAudio=\"1\">\n"
            "<media-rep kind=\"original-media\" src=\"./E01_S01_C01.mp4\"/>\n"
            "      </asset>\n"
            "      <asset id=\"a2\" name=\"E01_S01_C03\" start=\"0s\" duration=\"6s\" hasVideo=\"1\" hasAudio=\"1\">\n"
            "<media-rep kind=\"original-media\" src=\"./E01_S01_C03.mp4\"/>\n"
            "      </asset>\n"
            "  </resources>\n"
            "  <library>\n"
            "    <event name=\"Vistora\">\n"
            "      <project name=\"A&amp;B &quot;剧&quot; E01\">\n"
            "        <sequence format=\"r1\" duration=\"11s\" tcStart=\"0s\">\n"
            "          <spine>\n"
            "            <asset-clip ref=\"a0\" offset=\"0s\" duration=\"5s\" name=\"E01_S01_C01\"/>\n"
            "            <asset-clip ref=\"a2\" offset=\"5s\" duration=\"6s\" name=\"E01_S01_C03\"/>\n"
            "          </spine>\n"
            "        </sequence>\n"
            "      </project>\n"
            "    </event>\n"
            "  </library>\n"
            "</fcpxml>\n");
}

}  // namespace
}  // namespace vistora
