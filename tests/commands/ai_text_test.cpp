/*
 * Checks the commands that ask the model for text: project titles, asset descriptions, scripts,
 * recaps and the story so far. Most tests script a reply, run a command through ok or fails, and
 * then compare the answer, the prompt and request options, and what the database holds afterwards.
 * The commands differ in how strictly they read a reply, in whether they trim it and in what they
 * store, so similar tables here carry different expectations. Among the episode commands,
 * episode_ai_recap is the one whose answer is expected in the episode row; the tests of the others
 * check that stored text stays as it was.
 */
#include <gtest/gtest.h>

#include "services/llm.hpp"
#include "support/vistora_call.hpp"
#include "support/writing_fixture.hpp"

namespace vistora {
namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// There is no shared project here, since the tests need projects with different genres, loglines
// and styles.
class AiText : public WritingFixture {};

// ---- ai_suggest_project ---------------------------------------------------

TEST_F(AiText, ProjectSuggestionSendsTheScreenwriterPromptInJsonMode) {
  reply_llm(R"({"candidates":[{"title":"雾港","logline":"一封信"}]})");
  // Keywords are trimmed at both ends but keep the line break between them, as the prompt below
  // shows.
  EXPECT_EQ(ok("ai_suggest_project", {{"keywords", "  雨夜\n信 "}}),
            Json::parse(R"([{"title":"雾港","logline":"一封信"}])"));
  auto bodies = llm_bodies();
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(bodies[0]["model"], "");
  EXPECT_EQ(bodies[0]["json_mode"], true);
  EXPECT_EQ(bodies[0]["max_tokens"], 1200);
  ASSERT_EQ(bodies[0]["messages"].size(), 2u);
  EXPECT_EQ(bodies[0]["messages"][0]["role"], "system");
  EXPECT_EQ(bodies[0]["messages"][0]["content"], std::string(kScreenwriterSystemPrompt));
  EXPECT_EQ(bodies[0]["messages"][1]["role"], "user");
  EXPECT_EQ(last_prompt(),
            "根据以下关键词为一部竖屏 AI 短剧起名并写一句话梗概。\n关键词: 雨夜\n信\n题材: 不限\n"
            "输出 JSON: {\"candidates\":[{\"title\":\"片名(2-8字)\",\"logline\":\"一句话梗概(30字内)\"}]}, 共 5 个候选。");
  // This looks at the raw body, because comparing parsed JSON would not notice a change in the
  // order of the two keys.
  EXPECT_NE(fake.requests().back().body.find("\"json_mode\":true,\"max_tokens\":1200"), std::string::npos);
}

TEST_F(AiText, ProjectSuggestionPutsAGivenGenreAsItIs) {
  // A genre that is given goes in untouched, spaces included; the word 不限 in the test above stands
  // in for a genre that was left out.
  for (const char* genre : {"", " 悬疑 "}) {
    reply_llm(R"({"candidates":[{"title":"t"}]})");
    ok("ai_suggest_project", {{"keywords", "k"}, {"genre", genre}});
    EXPECT_TRUE(contains(last_prompt(), std::string("\n题材: ") + genre + "\n输出")) << last_prompt();
  }
}

TEST_F(AiText, ProjectSuggestionKeepsEveryCandidateWithAStringTitle) {
  // An entry needs a string title to count; a logline that is missing or not a string becomes an
  // empty text. In the third reply the only usable entry is the seventh, so a list cut to the five
  // that the prompt asks for, before filtering, would fail. Entries are dropped one by one, and it
  // is an error only when none is left.
  const struct {
    const char* reply;
    const char* result;  // nullptr: E_LLM_FORMAT "no candidates"
  } cases[] = {
      {R"({"candidates":[{"title":"a","logline":"x"},{"title":2},{"title":"c"}]})",
       R"([{"title":"a","logline":"x"},{"title":"c","logline":""}])"},
      {R"({"candidates":[{"title":"","logline":5}]})", R"([{"title":"","logline":""}])"},
      {R"({"candidates":[1,2,3,4,5,6,{"title":"7"}]})", R"([{"title":"7","logline":""}])"},
      {R"({"candidates":[{"logline":"x"},{"title":null},"t"]})", nullptr},
      {R"({"candidates":[]})", nullptr},
      {R"({"candidates":{"title":"a"}})", nullptr},
      {R"([{"title":"a"}])", nullptr},
      {R"({})", nullptr},
  };
  for (const auto& c : cases) {
    reply_llm(c.reply);
    if (c.result) {
      EXPECT_EQ(ok("ai_suggest_project", {{"keywords", "k"}}), Json::parse(c.result)) << c.reply;
    } else {
      EXPECT_EQ(fails("ai_suggest_project", {{"keywords", "k"}}),
                (Json{{"code", "E_LLM_FORMAT"}, {"detail", "no candidates"}}))
          << c.reply;
    }
  }
  // Seven good candidates all come back, although the prompt asks for five.
  int seven = 7;
  Json many = Json::array();
  for (int i = 0; i < seven; ++i) many.push_back({{"title", std::to_string(i)}, {"logline", "l"}});
  reply_llm(json_dump({{"candidates", many}}));
  EXPECT_EQ(ok("ai_suggest_project", {{"keywords", "k"}}).size(), 7u);
}

TEST_F(AiText, ProjectSuggestionFailuresOfTheServiceComeBackUnchanged) {
  // The replies are scripted directly here, because the faults lie in the service's envelope and
  // not in the model's text: a null content and a body that is not JSON end in the same error.
  fake.script("POST", "/v1/ai/llm/complete", fakecloud::Reply::json(200, {{"content", nullptr}}));
  EXPECT_EQ(fails("ai_suggest_project", {{"keywords", "k"}}),
            (Json{{"code", "E_SERVER"}, {"detail", "empty llm response"}}));
  fake.script("POST", "/v1/ai/llm/complete", fakecloud::Reply::text(200, "<html>"));
  EXPECT_EQ(fails("ai_suggest_project", {{"keywords", "k"}}),
            (Json{{"code", "E_SERVER"}, {"detail", "empty llm response"}}));
  // JSON behind a few words of chat is not dug out; the text has to parse as a whole, apart from
  // the code fence that the full episode test allows.
  reply_llm("Sure! {\"candidates\":[]}");
  EXPECT_EQ(fails("ai_suggest_project", {{"keywords", "k"}}),
            (Json{{"code", "E_LLM_FORMAT"}, {"detail", "llm returned invalid json"}}));

  sign_out();
  // The count is taken before the call, so the check below shows that a signed-out user causes no
  // further request.
  size_t sent = llm_bodies().size();
  EXPECT_EQ(fails("ai_suggest_project", {{"keywords", "k"}})["code"], "E_NOT_LOGGED_IN");
  EXPECT_EQ(llm_bodies().size(), sent);
}

// ---- asset_ai_suggest -----------------------------------------------------

TEST_F(AiText, AssetSuggestionDescribesTheProjectAndAsksForAPersonaOnlyForCharacters) {
  // The project has no logline, and the command gets neither name nor hint. The prompt then shows
  // a dash for the logline and the hint, and asks the model to make up a name.
  std::string p = add_project("雾港", "", std::nullopt, "");
  reply_llm(R"({"desc_prompt":"短发","persona_prompt":"冷静"})");
  EXPECT_EQ(ok("asset_ai_suggest", {{"projectId", p}, {"kind", "character"}}),
            (Json{{"desc_prompt", "短发"}, {"persona_prompt", "冷静"}}));
  EXPECT_EQ(last_prompt(),
            "为短剧《雾港》设计一个角色。\n剧集信息: 题材  / 梗概 - / 画风 -\n角色名称: (未定, 请自拟) / 用户补充: -\n"
            "输出 JSON: {\"desc_prompt\":\"标准描述块(将注入视频生成提示词, 具体可视化的外观描述, 80字内, 不含运镜)\""
            ",\"persona_prompt\":\"性格描述块(供 AI 写剧本参考: 性格/动机/说话方式, 60字内)\"}");
  EXPECT_EQ(llm_bodies().back()["max_tokens"], 800);
  EXPECT_EQ(llm_bodies().back()["json_mode"], true);

  std::string q = add_project("雾港", "悬疑", "一封信", "胶片");
  reply_llm(R"({"desc_prompt":"昏暗","persona_prompt":"也有"})");
  // A persona that the model sends for a scene is still passed on, although the prompt did not ask
  // for one. The ends_with check below proves that: the scene prompt stops right after the
  // desc_prompt field.
  EXPECT_EQ(ok("asset_ai_suggest", {{"projectId", q}, {"kind", "scene"}, {"name", ""}, {"hint", "雨夜"}}),
            (Json{{"desc_prompt", "昏暗"}, {"persona_prompt", "也有"}}));
  EXPECT_TRUE(contains(last_prompt(), "剧集信息: 题材 悬疑 / 梗概 一封信 / 画风 胶片\n场景名称:  / 用户补充: 雨夜\n"));
  EXPECT_TRUE(last_prompt().ends_with("不含运镜)\"}")) << last_prompt();
}

TEST_F(AiText, AssetSuggestionReadsOnlyStringTexts) {
  std::string p = add_project();
  // desc_prompt is required and comes back untrimmed. persona_prompt is optional, and a value that
  // is not a string is answered as null instead of failing the reply.
  const struct {
    const char* reply;
    const char* result;  // nullptr: E_LLM_FORMAT "no desc_prompt"
  } cases[] = {
      {R"({"desc_prompt":" a "})", R"({"desc_prompt":" a ","persona_prompt":null})"},
      {R"({"desc_prompt":"a","persona_prompt":null})", R"({"desc_prompt":"a","persona_prompt":null})"},
      {R"({"desc_prompt":"a","persona_prompt":3})", R"({"desc_prompt":"a","persona_prompt":null})"},
      {R"({"desc_prompt":1})", nullptr},
      {R"(["a"])", nullptr},
  };
  for (const auto& c : cases) {
    reply_llm(c.reply);
    if (c.result) {
      EXPECT_EQ(ok("asset_ai_suggest", {{"projectId", p}, {"kind", "prop"}}), Json::parse(c.result)) << c.reply;
    } else {
      EXPECT_EQ(fails("asset_ai_suggest", {{"projectId", p}, {"kind", "prop"}}),
                (Json{{"code", "E_LLM_FORMAT"}, {"detail", "no desc_prompt"}}));
    }
  }
}

TEST_F(AiText, AssetSuggestionRefusesOtherKindsAndMissingProjectsWithoutAsking) {
  std::string p = add_project();
  for (const char* kind : {"voice", "Character", ""})
    EXPECT_EQ(fails("asset_ai_suggest", {{"projectId", p}, {"kind", kind}}),
              (Json{{"code", "E_PARAM"}, {"detail", "kind must be character|scene|prop"}}));
  // Both the project and the kind are wrong here, and the project's error wins, so the project is
  // looked up before the kind is checked.
  EXPECT_EQ(fails("asset_ai_suggest", {{"projectId", "nope"}, {"kind", "voice"}}),
            (Json{{"code", "E_NOT_FOUND"}, {"detail", "row not found"}}));
  EXPECT_TRUE(llm_bodies().empty());
}

// ---- episode_ai_write_script / episode_ai_write_full ----------------------

TEST_F(AiText, ScriptWritingStartsFromScratchWhenTheScriptIsBlank) {
  std::string p = add_project("雾港", std::nullopt, std::nullopt);
  for (Text script : {Text{std::nullopt}, Text{""}, Text{"\u3000 \n\u3000"}}) {
    // Each pass sends one request, so the count of requests so far plus one numbers the episodes
    // 1, 2 and 3 within the one project.
    std::string e = add_episode(p, static_cast<int64_t>(llm_bodies().size()) + 1, "起", script);
    // The code fence must survive, since a script is plain text; episode_ai_write_full, which
    // expects JSON, does read through a fence.
    reply_llm("```场1```");
    EXPECT_EQ(ok("episode_ai_write_script", {{"episodeId", e}}), "```场1```");
    EXPECT_TRUE(last_prompt().starts_with("剧名: 《雾港》\n")) << last_prompt();
    EXPECT_TRUE(contains(last_prompt(), "本集梗概: -\n\n请写出本集完整剧本。\n补充要求: -\n格式: 每场以「场N")) << last_prompt();
    EXPECT_EQ(llm_bodies().back()["json_mode"], false);
    EXPECT_EQ(llm_bodies().back()["max_tokens"], 4000);
    // The stored script is not replaced by the answer. The <null> marker tells a script that was
    // NULL from one that was empty.
    EXPECT_EQ(sql_text("SELECT COALESCE(script,'<null>') FROM episode WHERE id='" + e + "'"), script.value_or("<null>"));
  }
}

TEST_F(AiText, ScriptWritingContinuesTheWholeStoredScript) {
  std::string e = add_episode(add_project(), 1, "起", "  场1 内景·旧公寓·夜\n林夏: 你好\n");
  // An empty reply is a valid script answer, not an error. The stored script goes into the prompt
  // untrimmed, with its leading spaces and last line break.
  reply_llm("");
  EXPECT_EQ(ok("episode_ai_write_script", {{"episodeId", e}, {"instruction", ""}}), "");
  EXPECT_TRUE(contains(last_prompt(), "\n以下是本集已有剧本, 请续写后续场次(只输出新增部分):\n  场1 内景·旧公寓·夜\n林夏: 你好\n\n补充要求: \n格式"))
      << last_prompt();
  EXPECT_TRUE(last_prompt().ends_with("每场可拆成 ≤15 秒的镜头。"));
}

TEST_F(AiText, FullEpisodeWritingReadsEachStringFieldOfTheReply) {
  std::string e = add_episode(add_project(), 1, "起", "原稿");
  // Reading is lenient: a fenced reply is accepted, an unknown field is ignored, and a field that
  // is missing or not a string becomes an empty text. Even [1], which has no fields at all, gives
  // an empty draft. Text that is not JSON fails, as checked below, and the stored script and recap
  // stay untouched either way.
  const struct {
    const char* reply;
    Json draft;
  } cases[] = {
      {"```json\n{\"title\":\"t\",\"logline\":\"l\",\"recap\":\"r\",\"script\":\"s\"}\n```",
       {{"title", "t"}, {"logline", "l"}, {"recap", "r"}, {"script", "s"}}},
      {R"({"title":5,"logline":"l","script":"s","extra":1})", {{"title", ""}, {"logline", "l"}, {"recap", ""}, {"script", "s"}}},
      {R"([1])", {{"title", ""}, {"logline", ""}, {"recap", ""}, {"script", ""}}},
  };
  for (const auto& c : cases) {
    reply_llm(c.reply);
    EXPECT_EQ(ok("episode_ai_write_full", {{"episodeId", e}, {"instruction", "更紧凑"}}), c.draft) << c.reply;
  }
  EXPECT_TRUE(contains(last_prompt(), "\n任务: 在以下已有剧本基础上续写并完善本集(输出完整剧本):\n原稿\n补充要求: 更紧凑\n"));
  EXPECT_TRUE(last_prompt().ends_with("只输出 JSON 对象: {\"title\":\"\",\"logline\":\"\",\"recap\":\"\",\"script\":\"\"}"));
  EXPECT_EQ(llm_bodies().back()["json_mode"], true);

  reply_llm("not json");
  EXPECT_EQ(fails("episode_ai_write_full", {{"episodeId", e}})["code"], "E_LLM_FORMAT");
  EXPECT_EQ(sql_text("SELECT script FROM episode WHERE id='" + e + "'"), "原稿");
  EXPECT_EQ(sql_text("SELECT COALESCE(recap,'<null>') FROM episode WHERE id='" + e + "'"), "<null>");

  std::string blank = add_episode(add_project(), 1, "起", " ");
  reply_llm("{}");
  ok("episode_ai_write_full", {{"episodeId", blank}});
  EXPECT_TRUE(contains(last_prompt(), "\n任务: 从头创作本集。\n补充要求: -\n"));
}

TEST_F(AiText, WritingAnUnknownEpisodeAsksNothing) {
  for (const char* command : {"episode_ai_write_script", "episode_ai_write_full", "episode_ai_recap",
                              "episode_ai_prev_recap"})
    EXPECT_EQ(fails(command, {{"episodeId", "nope"}}), (Json{{"code", "E_NOT_FOUND"}, {"detail", "episode"}}))
        << command;
  EXPECT_TRUE(llm_bodies().empty());
}

// ---- episode_ai_recap / episode_ai_prev_recap -----------------------------

TEST_F(AiText, RecapIsStoredTrimmedAndSurvivesARestart) {
  std::string e = add_episode(add_project("雾港"), 2, "承", " 场1\n", "旧");
  reply_llm("  x \n");
  EXPECT_EQ(ok("episode_ai_recap", {{"episodeId", e}}), "x");
  EXPECT_EQ(last_prompt(), "以下是短剧《雾港》第2集剧本, 用 100 字以内概括本集剧情(供后续集写作参考), 只输出摘要:\n 场1\n");
  EXPECT_EQ(llm_bodies().back()["max_tokens"], 300);
  EXPECT_EQ(llm_bodies().back()["json_mode"], false);
  restart();
  EXPECT_EQ(sql_text("SELECT recap FROM episode WHERE id='" + e + "'"), "x");

  // A reply of nothing but white space is trimmed to an empty text, and that is stored over the
  // earlier recap. COALESCE shows that it is an empty text and not NULL.
  reply_llm(" \u3000\n");
  EXPECT_EQ(ok("episode_ai_recap", {{"episodeId", e}}), "");
  EXPECT_EQ(sql_text("SELECT COALESCE(recap,'<null>') FROM episode WHERE id='" + e + "'"), "");
}

TEST_F(AiText, RecapOfABlankScriptIsRefusedWithoutAskingAndKeepsTheOldRecap) {
  std::string p = add_project();
  int64_t no = 0;
  for (Text script : {Text{std::nullopt}, Text{""}, Text{"\u3000\u3000 \n"}}) {
    std::string e = add_episode(p, ++no, "t", script, "旧");
    EXPECT_EQ(fails("episode_ai_recap", {{"episodeId", e}}), (Json{{"code", "E_PARAM"}, {"detail", "script is empty"}}));
    EXPECT_EQ(sql_text("SELECT recap FROM episode WHERE id='" + e + "'"), "旧");
  }
  EXPECT_TRUE(llm_bodies().empty());
}

TEST_F(AiText, RecapKeepsTheOldValueWhenTheServiceFails) {
  std::string e = add_episode(add_project(), 1, "t", "s", "旧");
  // The service's own error code reaches the caller, and the old recap is still there, so nothing
  // is written or cleared ahead of the reply.
  fake.script("POST", "/v1/ai/llm/complete", fakecloud::Reply::json(429, {{"code", "E_QUOTA"}, {"message", "q"}}));
  EXPECT_EQ(fails("episode_ai_recap", {{"episodeId", e}})["code"], "E_QUOTA");
  EXPECT_EQ(sql_text("SELECT recap FROM episode WHERE id='" + e + "'"), "旧");
}

TEST_F(AiText, StorySoFarOfAFirstEpisodeIsEmptyWithoutAsking) {
  std::string p = add_project();
  EXPECT_EQ(ok("episode_ai_prev_recap", {{"episodeId", add_episode(p, 1, "t", "s", "r")}}), "");
  // Here earlier episodes do exist, but their recaps and scripts are null or blank. With nothing
  // to tell, the answer is empty, just as for a first episode.
  std::string q = add_project();
  add_episode(q, 1, "t", std::nullopt, std::nullopt);
  add_episode(q, 2, "t", " \u3000", "  ");
  EXPECT_EQ(ok("episode_ai_prev_recap", {{"episodeId", add_episode(q, 3)}}), "");
  EXPECT_TRUE(llm_bodies().empty());
}

TEST_F(AiText, StorySoFarTellsEachEarlierEpisodeByItsRecapOrElseItsScript) {
  std::string p = add_project("雾港");
  // Episode 1 has both texts and is told by its recap, trimmed. Episode 3 has a blank recap, so
  // its script steps in, and episode 5 has neither and gets no line. Episode 9 comes after episode
  // 7, and the last one belongs to another project, so both stay out, as does episode 7 itself.
  add_episode(p, 1, "a", "剧本一", " 回顾一 ");
  add_episode(p, 3, "b", "\n 剧本三 \n", "\u3000");
  add_episode(p, 4, "c", std::nullopt, "回顾四");
  add_episode(p, 5, "d", std::nullopt, std::nullopt);
  add_episode(p, 9, "later", "剧本九", "回顾九");
  add_episode(add_project(), 2, "other", "别的项目", "别的回顾");
  std::string e = add_episode(p, 7, "now", "本集", "本集回顾");
  reply_llm("  前情 \n");
  // This answer keeps its white space, unlike that of episode_ai_recap, and is not stored as the
  // episode's recap.
  EXPECT_EQ(ok("episode_ai_prev_recap", {{"episodeId", e}}), "  前情 \n");
  EXPECT_EQ(last_prompt(),
            "以下是短剧《雾港》前面各集的剧情, 请概括成一段「前情提要」(150 字以内), 供创作第 7 集时衔接参考, "
            "只输出摘要正文:\n第1集: 回顾一\n第3集: 剧本三\n第4集: 回顾四\n");
  EXPECT_EQ(llm_bodies().back()["max_tokens"], 400);
  EXPECT_EQ(sql_text("SELECT recap FROM episode WHERE id='" + e + "'"), "本集回顾");
}

// ---- through vistora-call -------------------------------------------------

TEST(AiTextCall, CommandsAreReachableAndCheckTheirArgumentsAndEpisodes) {
  // The two episode calls below have answers that need no model: a first episode has no story so
  // far, and an episode created without a script has nothing to recap.
  VistoraCall call;
  auto project = call({"project_create", R"({"input":{"title":"雾港"}})"});
  ASSERT_EQ(project.exit_code, 0) << project.out << project.err;
  std::string project_id = Json::parse(project.out)["id"];
  auto episode = call({"episode_create", Json{{"projectId", project_id}}.dump()});
  ASSERT_EQ(episode.exit_code, 0) << episode.out;
  std::string episode_id = Json::parse(episode.out)["id"];

  auto first = call({"episode_ai_prev_recap", Json{{"episodeId", episode_id}}.dump()});
  EXPECT_EQ(first.exit_code, 0);
  EXPECT_EQ(first.out, "\"\"\n");
  auto blank = call({"episode_ai_recap", Json{{"episodeId", episode_id}}.dump()});
  EXPECT_EQ(blank.exit_code, 1);
  EXPECT_EQ(blank.out, "{\"code\":\"E_PARAM\",\"detail\":\"script is empty\"}\n");
  // Exit code 2 stands for arguments that could not be decoded, here because all are missing, and
  // the output names the command. A command that ran and failed exits with 1 and prints its code
  // and detail.
  for (const char* command : {"ai_suggest_project", "asset_ai_suggest", "episode_ai_write_script",
                              "episode_ai_write_full", "episode_ai_recap", "episode_ai_prev_recap"}) {
    auto rejected = call({command, "{}"});
    EXPECT_EQ(rejected.exit_code, 2) << command << rejected.out;
    EXPECT_TRUE(contains(rejected.out, command)) << rejected.out;
  }
}

}  // namespace
}  // namespace vistora
