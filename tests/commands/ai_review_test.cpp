/*
 * Tests the episode and shot review commands with scripted model replies. Each test uses the
 * project and episode made in SetUp, queues a reply where the model is to be asked, runs the
 * command, and compares the result with the request bodies the model received. Where a command
 * must stop early, the list of bodies has to stay empty.
 */
#include <gtest/gtest.h>

#include "services/llm.hpp"
#include "support/writing_fixture.hpp"

namespace vistora {
namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// What a review falls back to when a reply is valid JSON but has the wrong shape.
const Json kEmptyReview = {{"summary", ""}, {"issues", Json::array()}, {"revised", ""}};

class AiReview : public WritingFixture {
 protected:
  void SetUp() override {
    // This override hides the base SetUp, so it has to be called by hand.
    WritingFixture::SetUp();
    project = add_project("雾港", std::nullopt, std::nullopt);
    // The script begins with a newline and ends with a newline and a space, so trimming it would
    // change the prompt.
    episode = add_episode(project, 2, "承", "\n场1 内景·旧公寓·夜\n ");
  }
  std::string project, episode;
};

TEST_F(AiReview, EpisodeReviewSendsTheStoryAndTheUntrimmedScriptToTheReviewer) {
  // The JSON comes inside a Markdown code fence, which must be taken off before parsing.
  reply_llm("```json\n{\"summary\":\"好\",\"issues\":[],\"revised\":\"r\"}\n```");
  EXPECT_EQ(ok("episode_ai_review", {{"episodeId", episode}}),
            (Json{{"summary", "好"}, {"issues", Json::array()}, {"revised", "r"}}));
  auto body = llm_bodies().back();
  EXPECT_EQ(body["messages"][0]["content"], std::string(kReviewerSystemPrompt));
  EXPECT_EQ(body["json_mode"], true);
  EXPECT_EQ(body["max_tokens"], 4000);
  // The project's missing genre and outlines are sent as "-". The second newline before the scene
  // heading and the lone space after it belong to the script.
  EXPECT_TRUE(last_prompt().starts_with("剧名: 《雾港》\n题材: -\n全剧梗概: -\n当前: 第2集 《承》, 本集梗概: -\n\n"
                                        "以下是第2集剧本:\n\n场1 内景·旧公寓·夜\n \n\n请作为制片监理审核本集"))
      << last_prompt();
  EXPECT_TRUE(last_prompt().ends_with("\"}。没有问题时 issues 用空数组。"));
}

// One wrong type spoils the whole review: a severity of 3 or a null revised also drops the good
// summary. A field that is merely absent gets its default, so a summary alone is kept. Arrays are
// read by position and need exactly three entries, with each issue as five strings.
TEST_F(AiReview, AReplyThatIsNoReviewBecomesTheEmptyReview) {
  const struct {
    const char* reply;
    Json result;
  } cases[] = {
      {R"({"summary":"s","issues":[{"severity":3}]})", kEmptyReview},
      {R"({"summary":"s","revised":null})", kEmptyReview},
      {R"(["s",[],"r","x"])", kEmptyReview},
      {R"("fine")", kEmptyReview},
      {R"(5)", kEmptyReview},
      {R"({"summary":"only"})", {{"summary", "only"}, {"issues", Json::array()}, {"revised", ""}}},
      {R"(["s",[["a","b","c","d","e"]],"r"])",
       {{"summary", "s"},
        {"issues",
         {{{"category", "a"}, {"severity", "b"}, {"title", "c"}, {"detail", "d"}, {"suggestion", "e"}}}},
        {"revised", "r"}}},
  };
  for (const auto& c : cases) {
    reply_llm(c.reply);
    EXPECT_EQ(ok("episode_ai_review", {{"episodeId", episode}}), c.result) << c.reply;
  }
  // Text that is no JSON at all is an error, unlike JSON of the wrong shape.
  reply_llm("I found no issues.");
  EXPECT_EQ(fails("episode_ai_review", {{"episodeId", episode}}),
            (Json{{"code", "E_LLM_FORMAT"}, {"detail", "llm returned invalid json"}}));
}

TEST_F(AiReview, EpisodeReviewOfABlankScriptAsksNothing) {
  // Counted up before use, so the new episodes are 11 to 13 and stay clear of number 2 from SetUp.
  int64_t no = 10;
  // Null, empty and blank scripts are treated alike; the last one includes U+3000, the ideographic
  // space, which has to count as blank too.
  for (Text script : {Text{std::nullopt}, Text{""}, Text{" \n\u3000"}}) {
    std::string e = add_episode(project, ++no, "t", script);
    EXPECT_EQ(fails("episode_ai_review", {{"episodeId", e}}),
              (Json{{"code", "E_PARAM"}, {"detail", "script is empty"}}));
  }
  EXPECT_EQ(fails("episode_ai_review", {{"episodeId", "nope"}}),
            (Json{{"code", "E_NOT_FOUND"}, {"detail", "episode"}}));
  EXPECT_TRUE(llm_bodies().empty());
}

TEST_F(AiReview, ShotReviewSendsTheShotsSceneActionAndDialogueAndChangesNothing) {
  std::string with_null = add_shot(episode, 1, 3, "推近", std::nullopt);
  std::string with_empty = add_shot(episode, 2, 1, "摇", "");
  // A severity outside any fixed list is passed on as it stands, and the unknown nested field
  // "more" does not spoil the review.
  reply_llm(R"({"summary":"s","issues":[{"category":"一致性","severity":"urgent","title":"t","detail":"d","suggestion":"x","more":{}}],"revised":"新动作"})");
  Json review = ok("shot_ai_review", {{"shotId", with_null}});
  EXPECT_EQ(review["issues"][0]["severity"], "urgent");
  EXPECT_EQ(review["revised"], "新动作");
  EXPECT_TRUE(contains(last_prompt(), "本集梗概: -\n\n当前审核第3场的一个分镜:\n动作/运镜: 推近\n对白: -\n\n请检查该分镜"))
      << last_prompt();
  EXPECT_EQ(llm_bodies().back()["max_tokens"], 2000);
  EXPECT_EQ(llm_bodies().back()["messages"][0]["content"], std::string(kReviewerSystemPrompt));

  reply_llm("{}");
  // An empty object has every field absent, so the defaults alone make up the empty review.
  EXPECT_EQ(ok("shot_ai_review", {{"shotId", with_empty}}), kEmptyReview);
  // A null dialogue was sent as "-" above, while an empty one stays empty.
  EXPECT_TRUE(contains(last_prompt(), "\n对白: \n\n")) << last_prompt();
  // The revised action is only returned to the caller; the stored shot keeps its text.
  EXPECT_EQ(sql_text("SELECT action_prompt FROM shot WHERE id='" + with_null + "'"), "推近");
}

TEST_F(AiReview, ShotReviewOfAMissingShotOrEpisode) {
  EXPECT_EQ(fails("shot_ai_review", {{"shotId", "nope"}}), (Json{{"code", "E_NOT_FOUND"}, {"detail", "shot"}}));
  std::string shot = add_shot(episode, 1, 1);
  // With foreign keys enforced, the delete could not leave the shot behind without its episode, so
  // enforcement is switched off just for this statement.
  sql_exec("PRAGMA foreign_keys=OFF; DELETE FROM episode WHERE id='" + episode + "'; PRAGMA foreign_keys=ON");
  EXPECT_EQ(fails("shot_ai_review", {{"shotId", shot}}), (Json{{"code", "E_NOT_FOUND"}, {"detail", "episode"}}));
  EXPECT_TRUE(llm_bodies().empty());
}

}  // namespace
}  // namespace vistora
