/*
 * Checks how a shot's texts and assets are composed into one prompt and a limited list of
 * reference pictures. Each source text is trimmed and becomes a labelled segment in a fixed order,
 * and the segments joined by line feeds form the whole text. Pictures are chosen one per asset,
 * characters first, until the limit is reached; the names of assets whose pictures no longer fit
 * are reported. Two smaller readers are tested as well: the one for the limit setting and the one
 * for an asset's variant text.
 */
#include "services/prompt_compose.hpp"

#include <gtest/gtest.h>

namespace vistora {
namespace {

// By default an asset has no pictures and no variant, so a test names these only where they
// matter.
PromptAsset asset(std::string id, std::string kind, std::string name, std::string desc,
                  std::string refs = "[]", std::optional<std::string> variant = std::nullopt) {
  return {std::move(id), std::move(kind), std::move(name), std::move(desc), std::move(refs), std::move(variant)};
}

// A picture list with one entry that is not marked primary; it is still chosen, being the first.
std::string picture(const std::string& path) { return R"([{"path":")" + path + R"(","primary":false}])"; }

std::vector<std::string> kinds_of(const ComposedPrompt& p) {
  std::vector<std::string> out;
  for (const auto& s : p.segments) out.push_back(s.kind);
  return out;
}

std::vector<std::string> picture_paths(const ComposedPrompt& p) {
  std::vector<std::string> out;
  for (const auto& r : p.ref_images) out.push_back(r.path);
  return out;
}

// Trimming also removes the ideographic space U+3000. Descriptions and variants are trimmed and
// joined by one space, but a character's name is used as it stands, which is why the space before
// the first name survives in the text. The voice asset adds no segment.
TEST(PromptCompose, TheFullShotGivesTheSevenSegmentsInOrder) {
  ShotPromptContext ctx;
  ctx.style_prompt = "  电影感，冷色调\u3000";
  ctx.negative_prompt = " 模糊 ";
  ctx.action_prompt = "\t她推门而入 ";
  ctx.dialogue = " 你来了。 ";
  ctx.assets = {asset("a1", "character", " 林夏", " 短发 "), asset("a2", "character", "陈默", "风衣", "[]", " 雨中 "),
                asset("a3", "scene", "街角", " 老街 ", "[]", "夜晚"), asset("a4", "prop", "伞", " 黑伞 "),
                asset("a5", "voice", "旁白", "低沉")};
  ComposedPrompt p = prompt_compose(ctx, 4);
  std::vector<std::string> texts = {
      "[风格] 电影感，冷色调",       "[角色] 角色 林夏: 短发; 角色陈默: 风衣 雨中",
      "[画面] 她推门而入",           "[场景] 老街 夜晚",
      "[道具] 黑伞",                 "[对白] 你来了。",
      "--negative-- 模糊"};
  std::vector<std::string> kinds = {"style", "character", "action", "scene", "prop", "dialogue", "negative"};
  EXPECT_EQ(kinds_of(p), kinds);
  ASSERT_EQ(p.segments.size(), texts.size());
  std::string joined;
  for (size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(p.segments[i].text, texts[i]);
    // Line feeds go between the segments only, with none before the first or after the last.
    joined += (i ? "\n" : "") + texts[i];
  }
  EXPECT_EQ(p.text, joined);
}

// Scenes get a segment each, while props share one, joined by "; ". A prop adds only its
// description, so the second prop leaves an empty place after "red; " and its variant does not
// appear. A character always gives a segment, even with a blank description, and a variant of
// white space still adds the joining space.
TEST(PromptCompose, SegmentsAppearOnlyWhenTheirSourceSaysSomething) {
  struct Case {
    const char* what;
    ShotPromptContext ctx;
    std::vector<std::string> texts;
  };
  ShotPromptContext three_scenes;
  three_scenes.assets = {asset("s1", "scene", "A", "a"), asset("s2", "scene", "B", "b"), asset("s3", "scene", "C", "c")};
  ShotPromptContext blank_texts;
  blank_texts.style_prompt = " \u3000";
  blank_texts.action_prompt = "\n";
  blank_texts.dialogue = " ";
  blank_texts.negative_prompt = "\t";
  blank_texts.assets = {asset("c", "character", "Hero", "  ")};
  ShotPromptContext blank_variant;
  blank_variant.assets = {asset("c", "character", "Hero", "tall", "[]", " ")};
  ShotPromptContext props;
  props.assets = {asset("p1", "prop", "Cup", " red "), asset("p2", "prop", "Key", "", "[]", "gold")};
  ShotPromptContext voices_only;
  voices_only.assets = {asset("v", "voice", "Narrator", "deep", picture("v.png"))};
  for (const auto& c : std::vector<Case>{
           {"three scenes", three_scenes, {"[场景] a", "[场景] b", "[场景] c"}},
           {"blank texts, a character with a blank description", blank_texts, {"[角色] 角色Hero: "}},
           {"a variant of white space adds one space", blank_variant, {"[角色] 角色Hero: tall "}},
           {"props list descriptions only", props, {"[道具] red; "}},
           {"nothing to compose", ShotPromptContext{}, {}},
           {"voices take no part", voices_only, {}},
       }) {
    ComposedPrompt p = prompt_compose(c.ctx, 4);
    std::vector<std::string> texts;
    for (const auto& s : p.segments) texts.push_back(s.text);
    EXPECT_EQ(texts, c.texts) << c.what;
    if (c.texts.empty()) {
      EXPECT_EQ(p.text, "") << c.what;
      EXPECT_TRUE(p.ref_images.empty()) << c.what;
    }
  }
}

TEST(PromptCompose, PicturesFollowKindOrderUpToTheLimitAndTheRestAreTruncated) {
  ShotPromptContext ctx;
  // The prop and the scene are listed before the characters, so input order alone would give
  // another result. Seven pictures meet a limit of 4: c1 to c4 fit, and C5, Street and Cup are
  // left over, in that same order of kinds.
  ctx.assets = {asset("p", "prop", "Cup", "", picture("p.png")), asset("s", "scene", "Street", "", picture("s.png"))};
  for (int i = 1; i <= 5; ++i)
    ctx.assets.push_back(asset("c" + std::to_string(i), "character", "C" + std::to_string(i), "",
                               picture("c" + std::to_string(i) + ".png")));
  ComposedPrompt p = prompt_compose(ctx, 4);
  EXPECT_EQ(p.ref_limit, 4u);
  EXPECT_EQ(picture_paths(p), (std::vector<std::string>{"c1.png", "c2.png", "c3.png", "c4.png"}));
  EXPECT_EQ(p.truncated, (std::vector<std::string>{"C5", "Street", "Cup"}));
  EXPECT_EQ(p.ref_images[0].to_json(),
            (Json{{"asset_id", "c1"}, {"asset_name", "C1"}, {"kind", "character"}, {"path", "c1.png"},
                  {"view", nullptr}}));
}

// The first entry marked primary wins, here "b" over the later "c". The list is read as a whole:
// one entry with a value of the wrong type discards the good ones too, so a path of 1 in the
// second entry also loses "a". An asset without a usable picture is not counted as truncated.
TEST(PromptCompose, EachAssetGivesItsPrimaryEntryOrItsFirstOrNothing) {
  struct Case {
    const char* refs;
    std::optional<std::string> path;
    std::optional<std::string> view;
  };
  for (const auto& c : std::vector<Case>{
           {R"([{"path":"a"},{"path":"b","primary":true,"view":"side"},{"path":"c","primary":true}])", "b", "side"},
           {R"([{"path":"a","view":null},{"path":"b"}])", "a", std::nullopt},
           {R"([{"path":"a","sha256":"x","view":"front"}])", "a", "front"},
           {"[]", std::nullopt, std::nullopt},
           {"not json", std::nullopt, std::nullopt},
           {R"([{"path":"a"},{"path":1}])", std::nullopt, std::nullopt},
           {R"([{"path":"a","primary":"yes"}])", std::nullopt, std::nullopt},
           {R"([{"path":"a","view":3}])", std::nullopt, std::nullopt},
           {R"({"path":"a"})", std::nullopt, std::nullopt},
       }) {
    ShotPromptContext ctx;
    ctx.assets = {asset("x", "character", "X", "", c.refs)};
    ComposedPrompt p = prompt_compose(ctx, 1);
    EXPECT_TRUE(p.truncated.empty()) << c.refs;
    if (!c.path) {
      EXPECT_TRUE(p.ref_images.empty()) << c.refs;
      continue;
    }
    // Stops the test here if the list is empty, because the next lines read its first element.
    ASSERT_EQ(p.ref_images.size(), 1u) << c.refs;
    EXPECT_EQ(p.ref_images[0].path, *c.path) << c.refs;
    EXPECT_EQ(p.ref_images[0].view, c.view) << c.refs;
  }
}

// Text that is not a plain count falls back to 4, including surrounding spaces and a minus sign,
// while one leading plus is allowed. Zero is raised to 1. The largest 64-bit value is still read,
// and one more, 18446744073709551616, no longer fits and gives 4.
TEST(PromptCompose, TheRefLimitSettingReadsAsAPlainCount) {
  struct Case {
    const char* text;
    uint64_t limit;
  };
  for (auto [text, limit] : {Case{"0", 1}, Case{"abc", 4}, Case{"-2", 4}, Case{" 3", 4}, Case{"", 4}, Case{"+3", 3},
                             Case{"+", 4}, Case{"-", 4}, Case{"3 ", 4}, Case{"12", 12},
                             Case{"18446744073709551616", 4}, Case{"18446744073709551615", UINT64_MAX}})
    EXPECT_EQ(video_ref_limit_from(text), limit) << '"' << text << '"';
}

// The key must match exactly, including case, and its value must be a string in a JSON object;
// anything else gives no variant. The text comes back with its spaces, as in " dark ", because
// trimming is left to prompt_compose.
TEST(PromptCompose, AVariantIsTheStringMemberTheLinkNames) {
  struct Case {
    std::optional<std::string> variant, key, text;
  };
  for (const auto& c : std::vector<Case>{
           {R"({"night":" dark ","day":"bright"})", "night", " dark "},
           {R"({"night":"dark"})", "Night", std::nullopt},
           {R"({"night":3})", "night", std::nullopt},
           {R"(["night"])", "night", std::nullopt},
           {"{broken", "night", std::nullopt},
           {std::nullopt, "night", std::nullopt},
           {R"({"night":"dark"})", std::nullopt, std::nullopt},
       })
    EXPECT_EQ(variant_text_of(c.variant, c.key), c.text) << c.variant.value_or("-") << " " << c.key.value_or("-");
}

}  // namespace
}  // namespace vistora
