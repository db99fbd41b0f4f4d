#include "services/subtitle_text.hpp"

#include <gtest/gtest.h>

namespace vistora {
namespace {

using Pieces = std::vector<std::string>;

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(SplitDialogue, SpeakersSentencesAndLongSentences) {
  struct Case {
    std::string text;
    Pieces expected;
  };
  std::vector<Case> cases{
      {"张三：你好。今天怎么样？", {"你好。", "今天怎么样？"}},
      {"Jonathan: hi there", {"Jonathan: hi there"}},          // eight letters: no speaker
      {"Mr Li: hello", {"Mr Li: hello"}},                       // a space blocks the removal
      {" 张三：你好", {"张三：你好"}},                          // so does a leading space
      {"李四:走吧", {"走吧"}},
      {"他说：我来了", {"我来了"}},                             // purely positional
      {"：开头的冒号", {"开头的冒号"}},
      {"真的？！", {"真的？", "！"}},
      {"第一行\n第二行。\n\n  ", {"第一行", "第二行。"}},
      {repeat("字", 22), {repeat("字", 22)}},
      {repeat("字", 23), {repeat("字", 22), "字"}},
      // A comma before the 10th character does not cut; one from the 10th on does and is dropped.
      {repeat("字", 5) + "，" + repeat("字", 20), {repeat("字", 5) + "，" + repeat("字", 16), repeat("字", 4)}},
      {repeat("字", 9) + "，" + repeat("字", 15), {repeat("字", 9), repeat("字", 15)}},
      {"   \n\t", {}},
      {"", {}},
      // A space before a dropped comma goes with it.
      {"张三：我们明天一起去公园 ，然后回家吃晚饭好不好呀朋友们", {"我们明天一起去公园", "然后回家吃晚饭好不好呀朋友们"}},
      {"我们明天一起去公园\u3000 ，然后回家吃晚饭好不好呀朋友们", {"我们明天一起去公园", "然后回家吃晚饭好不好呀朋友们"}},
      {repeat("字", 10) + " ，" + repeat("字", 12), {repeat("字", 10), repeat("字", 12)}},
      {repeat("字", 9) + " ，" + repeat("字", 12), {repeat("字", 9), repeat("字", 12)}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_dialogue(c.text), c.expected) << c.text;
}

TEST(SplitRecognizedText, LinesPunctuationAndRuns) {
  struct Case {
    std::string text;
    size_t limit;
    Pieces expected;
  };
  std::string forty = repeat("好", 40);
  std::string fifteen = "一二三四五六七八九十一二三四五";
  auto spaces = [](int n) { return std::string(n, ' '); };
  std::vector<Case> cases{
      {forty, 15, {repeat("好", 15) + "\n" + repeat("好", 15), repeat("好", 10)}},
      {"你好，我是小明。", 15, {"你好，我是小明"}},
      {"ok", 15, {"ok"}},
      {"。！？", 15, {}},
      {"价格上涨了3.5%左右吧", 8, {"价格上涨了3.5%\n左右吧"}},   // the run 3.5% is never cut
      {"第一句话来了！第二句也来了！", 15, {"第一句话来了", "第二句也来了"}},
      {"换\n行", 15, {"换行"}},
      // White space uncovered by dropping the punctuation goes too.
      {"  hello world , again ", 15, {"hello world", "again"}},
      {"你好 。再见", 15, {"你好", "再见"}},
      {"你好\u3000！再见", 15, {"你好", "再见"}},
      // A run of spaces cut for length is no line: no empty piece, no blank line.
      {fifteen + spaces(30) + "   ，好", 15, {fifteen, "好"}},
      {fifteen + spaces(15) + "   ，好", 15, {fifteen, "好"}},
      {fifteen + spaces(14) + "好", 15, {fifteen + "\n好"}},
      {fifteen + spaces(15) + fifteen, 15, {fifteen + "\n" + fifteen}},
      {fifteen + spaces(30) + fifteen + "好", 15, {fifteen + "\n" + fifteen, "好"}},
      {spaces(15) + "你好", 15, {"你好"}},
      {spaces(40), 15, {}},
      {spaces(30) + "，，，，", 15, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_recognized_text(c.text, c.limit), c.expected) << c.text;
}

TEST(SubtitleLines, CharactersPerLineFollowTheFrame) {
  EXPECT_EQ(max_line_chars("16:9"), 47u);
  EXPECT_EQ(max_line_chars("1:1"), 26u);
  EXPECT_EQ(max_line_chars("9:16"), 15u);
  EXPECT_EQ(max_line_chars("16:10"), 15u);
  EXPECT_EQ(max_line_chars(" 16:9"), 15u);
}

TEST(SubtitleLines, WeightsCountCharactersButNotLineFeeds) {
  EXPECT_EQ(piece_weight("你好\n世界"), 4u);
  EXPECT_EQ(piece_weight(""), 1u);
  EXPECT_EQ(piece_weight("ab"), 2u);
}

}  // namespace
}  // namespace vistora
