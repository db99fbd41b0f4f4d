/*
 * Runs the application's writing commands against the built-in fake model and checks that the
 * replies survive parsing and storage. The first test follows one project from its assets through
 * script, recap, review and shots, each step using records made earlier. The second calls the
 * reply function directly with prompts it does not recognise.
 */
#include "fakecloud/fake_llm.hpp"

#include <gtest/gtest.h>

#include "support/writing_fixture.hpp"

namespace vistora {
namespace {

// Unscripted, the stand-in model answers every writing command usefully.
class FakeLlm : public WritingFixture {};

TEST_F(FakeLlm, AnswersEveryWritingCommandWithSomethingUsable) {
  std::string p = add_project("雾港");
  add_asset(p, "character", "林夏", "短发", "冷静");
  add_asset(p, "character", "顾言", "高个", "温和");
  add_asset(p, "scene", "旧公寓", "昏暗");
  add_asset(p, "prop", "信封", "泛黄");
  std::string e = add_episode(p, 1, "起");

  EXPECT_EQ(ok("ai_suggest_project", {{"keywords", "雨夜"}}).size(), 5u);
  // Only the character prompt is expected to ask for a persona, so the scene suggestion on the
  // next lines must lack one.
  EXPECT_FALSE(ok("asset_ai_suggest", {{"projectId", p}, {"kind", "character"}})["persona_prompt"].is_null());
  EXPECT_TRUE(ok("asset_ai_suggest", {{"projectId", p}, {"kind", "scene"}})["persona_prompt"].is_null());

  std::string script = ok("episode_ai_write_script", {{"episodeId", e}});
  EXPECT_NE(script.find("场1 内景·旧公寓·夜\n"), std::string::npos) << script;
  EXPECT_NE(script.find("林夏: "), std::string::npos) << script;
  Json draft = ok("episode_ai_write_full", {{"episodeId", e}});
  EXPECT_FALSE(draft["title"].get<std::string>().empty());
  // 顾言 is the second character added, so finding him as a speaker shows that both names were read
  // from the prompt.
  EXPECT_NE(draft["script"].get<std::string>().find("顾言: "), std::string::npos);

  ok("episode_update", {{"id", e}, {"patch", {{"script", script}}}});
  EXPECT_FALSE(ok("episode_ai_recap", {{"episodeId", e}}).get<std::string>().empty());
  std::string second = add_episode(p, 2, "承");
  EXPECT_FALSE(ok("episode_ai_prev_recap", {{"episodeId", second}}).get<std::string>().empty());
  EXPECT_EQ(ok("episode_ai_review", {{"episodeId", e}})["issues"].size(), 1u);

  Json shots = ok("episode_split_shots", {{"episodeId", e}});
  ASSERT_EQ(shots.size(), 3u);
  EXPECT_EQ(shots[0]["assets"][0]["name"], "林夏");
  // The second shot has index 1, and odd shots are the ones given a prop.
  EXPECT_EQ(shots[1]["assets"].size(), 3u);  // a character, the scene and a prop
  Json next = ok("shot_ai_continue", {{"episodeId", e}});
  // The split made shots 1 to 3, so the continuation is numbered 4.
  EXPECT_EQ(next["shot_no"], 4);
  Json review = ok("shot_ai_review", {{"shotId", next["id"]}});
  // The model echoes the action line it finds in the review prompt, so equality shows that the
  // shot's text made the round trip.
  EXPECT_EQ(review["revised"], next["action_prompt"]);
}

TEST(FakeLlmContent, FallsBackToAnEmptyObjectOrAPlainSentence) {
  auto body = [](const std::string& prompt, bool json_mode) {
    return Json{{"messages", {{{"role", "system"}, {"content", "s"}}, {{"role", "user"}, {"content", prompt}}}},
                {"json_mode", json_mode}};
  };
  EXPECT_EQ(fakecloud::fake_llm_content(body("anything", true)), "{}");
  EXPECT_EQ(fakecloud::fake_llm_content(body("anything", false)), "This is a fake completion.");
  // An array has neither messages nor json_mode, so it must end in the plain sentence without
  // throwing.
  EXPECT_EQ(fakecloud::fake_llm_content(Json::array()), "This is a fake completion.");
}

}  // namespace
}  // namespace vistora
