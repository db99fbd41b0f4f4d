/*
 * Checks how an episode's surroundings become the Chinese context text. episode_context_load reads
 * the episode together with its project, and story_context_build adds the project's assets and the
 * recaps of earlier episodes from the database. Whole texts are compared where possible, since the
 * order of sections, the labels and the dashes for missing values all belong to the result.
 */
#include "commands/writing_context.hpp"

#include <gtest/gtest.h>

#include "support/writing_fixture.hpp"

namespace vistora {
namespace {

class WritingContext : public WritingFixture {
 protected:
  // Chains the two steps, as the build needs the loaded context. A failed build is recorded and
  // gives "", so the comparison in the test fails as well.
  std::string story(const std::string& episode_id) {
    auto context = episode_context_load(*app->state.pool, episode_id);
    EXPECT_TRUE(context.ok()) << context.error().detail;
    auto text = story_context_build(*app->state.pool, *context);
    EXPECT_TRUE(text.ok()) << text.error().detail;
    return text.ok() ? *text : "";
  }
};

TEST_F(WritingContext, LoadsTheEpisodeWithItsProjectAndKeepsNullsApartFromEmptyTexts) {
  std::string p = add_project("雾港", std::nullopt, "");
  std::string e = add_episode(p, 3, std::nullopt, "  script  ");
  auto context = episode_context_load(*app->state.pool, e);
  ASSERT_TRUE(context.ok());
  EXPECT_EQ(context->project_id, p);
  EXPECT_EQ(context->project_title, "雾港");
  EXPECT_EQ(context->project_genre, std::nullopt);
  EXPECT_EQ(context->project_logline, "");
  EXPECT_EQ(context->episode_no, 3);
  EXPECT_EQ(context->episode_title, std::nullopt);
  // The spaces around the script survive; loading does not trim.
  EXPECT_EQ(context->episode_script, "  script  ");

  auto missing = episode_context_load(*app->state.pool, "nope");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), app_err_not_found("episode"));
}

TEST_F(WritingContext, WithoutAssetsOrRecapsItIsTheHeaderAndTheCurrentEpisode) {
  std::string p = add_project("雾港", std::nullopt, std::nullopt);
  // A voice asset has no section in the text, so this project reads as if it had no assets and
  // gets no naming rule either.
  add_asset(p, "voice", "旁白");
  std::string e = add_episode(p, 1);
  EXPECT_EQ(story(e),
            "剧名: 《雾港》\n题材: -\n全剧梗概: -\n"
            "当前: 第1集 《未命名》, 本集梗概: -\n");
}

TEST_F(WritingContext, ListsAssetsByKindEarlierRecapsAndTheNamingRule) {
  // The empty genre prints as nothing after its label, whereas a null one prints as "-".
  std::string p = add_project("雾港", "", "一封信");
  add_asset(p, "character", "林夏", "短发", "冷静");
  // Characters show their persona and the other kinds their description. With no persona this one
  // shows "-" and does not fall back to its description.
  add_asset(p, "character", "顾言", "高个", std::nullopt);
  add_asset(p, "scene", "旧公寓", "昏暗");
  add_asset(p, "prop", "信封", "泛黄");
  add_asset(p, "voice", "旁白", "低沉");
  add_episode(p, 1, "起", std::nullopt, "第一集回顾");
  add_episode(p, 2, "承", std::nullopt, "");
  add_episode(p, 4, "转", std::nullopt, "之后的回顾");
  // Added last but numbered 3, so recaps are chosen by episode number: 1 is listed, 2 has an empty
  // recap and is left out, 4 comes later, and the episode's own recap is not shown.
  std::string e = add_episode(p, 3, "", std::nullopt, "本集回顾");
  EXPECT_EQ(story(e),
            "剧名: 《雾港》\n题材: \n全剧梗概: 一封信\n"
            "角色(名字必须原样使用):\n- 林夏: 冷静\n- 顾言: -\n"
            "可用场景(场次标题的场景名必须从中选用):\n- 旧公寓: 昏暗\n"
            "可用道具(出现道具时须用这些名称):\n- 信封: 泛黄\n"
            "前情摘要:\n- 第1集: 第一集回顾\n"
            "当前: 第3集 《》, 本集梗概: -\n"
            "重要约束: 剧本中出现的角色、场景、道具名必须与上面列出的素材名完全一致, 不要另造名称; "
            "场次标题格式「场N 内景/外景·场景名·时间」里的场景名只能用「可用场景」中的名称。\n");
}

TEST_F(WritingContext, PropsAloneStillBringTheNamingRule) {
  std::string p = add_project();
  add_asset(p, "prop", "信封", "泛黄");
  std::string text = story(add_episode(p, 1, "起"));
  EXPECT_NE(text.find("可用道具(出现道具时须用这些名称):\n- 信封: 泛黄\n当前: 第1集 《起》"), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with("中的名称。\n"));
  // The bracket is needed in the search, because the naming rule itself contains the word 角色.
  EXPECT_EQ(text.find("角色("), std::string::npos);
}

TEST_F(WritingContext, UsesEachAssetsHeadVersion) {
  std::string p = add_project();
  std::string a = add_asset(p, "character", "林夏", "d1", "旧性格");
  sql_run("INSERT INTO asset_version (asset_id, version, desc_prompt, persona_prompt, created_at) VALUES (?,2,'d2','新性格',2)", a);
  // Adding version 2 is not enough; the text follows head_version, so the pointer must move as
  // well.
  sql_run("UPDATE asset SET head_version=2 WHERE id=?", a);
  std::string text = story(add_episode(p, 1));
  EXPECT_NE(text.find("- 林夏: 新性格\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace vistora
