/*
 * Checks the two commands that turn a model's reply into stored shots: episode_split_shots breaks
 * a whole script into shots, and shot_ai_continue adds the next one. A test scripts the reply
 * first, because the command asks for it at once, then runs the command and looks at its answer,
 * at the prompt that was sent and at the rows in the database. Two of the tests run a pair of
 * writers on separate threads against one episode, to show that their shot numbers do not collide
 * and a split stays in one piece.
 */
#include <gtest/gtest.h>

#include <future>

#include "support/writing_fixture.hpp"

namespace vistora {
namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Tests start with one project and its episode 2, whose script has a scene line and a line of
// dialogue. Both the number and the script appear in expected prompts, so a change here means a
// change there.
class AiShots : public WritingFixture {
 protected:
  void SetUp() override {
    WritingFixture::SetUp();
    project = add_project("雾港");
    episode = add_episode(project, 2, "承", "场1 内景·旧公寓·夜\n林夏: 你好\n");
  }
  Json split() { return ok("episode_split_shots", {{"episodeId", episode}}); }
  Json split_fails() { return fails("episode_split_shots", {{"episodeId", episode}}); }
  // shot_no, order_key, scene_no, duration_s, action_prompt, dialogue of every shot, in order.
  std::vector<std::string> shot_rows() {
    // Rows are counted first and then fetched one at a time by OFFSET; sorting by shot_no after
    // order_key keeps that paging steady when two keys are equal. Joining a NULL with || makes the
    // whole text NULL in SQL, hence the COALESCE around dialogue, which also tells a null dialogue
    // from an empty one.
    std::vector<std::string> rows;
    int64_t n = sql_int("SELECT COUNT(*) FROM shot WHERE episode_id='" + episode + "'");
    for (int64_t i = 0; i < n; ++i)
      rows.push_back(sql_text(
          "SELECT shot_no || ' ' || order_key || ' ' || scene_no || ' ' || duration_s || ' [' || action_prompt || "
          "'] ' || COALESCE(dialogue, '<null>') FROM shot WHERE episode_id='" +
          episode + "' ORDER BY order_key, shot_no LIMIT 1 OFFSET " + std::to_string(i)));
    return rows;
  }
  std::string linked_names(const std::string& shot_id) {
    // The inner query sorts by rowid so that the names follow the order in which the links were
    // inserted. group_concat over no rows gives NULL, which COALESCE turns into an empty text for
    // a shot without links.
    return sql_text("SELECT COALESCE(group_concat(a.name || '@' || sa.asset_version, ','), '') FROM "
                    "(SELECT * FROM shot_asset WHERE shot_id='" + shot_id + "' ORDER BY rowid) sa "
                    "JOIN asset a ON a.id = sa.asset_id");
  }
  std::string status() { return sql_text("SELECT status FROM episode WHERE id='" + episode + "'"); }

  std::string project, episode;
};

// ---- episode_split_shots --------------------------------------------------

TEST_F(AiShots, SplitAppendsAfterTheExistingShotsAndAnswersThemInOrder) {
  for (int64_t no = 1; no <= 3; ++no) add_shot(episode, no, 1, "旧" + std::to_string(no));
  // A shot may also be an array, read by position: scene_no, duration_s, characters, scene, props,
  // action, dialogue. Here the fifth element is the string "[]" where the props list belongs, so
  // the whole reply is refused, well-formed first shot included.
  reply_llm(R"({"shots":[{"scene_no":2,"duration_s":10,"action":" 推近 ","dialogue":"  "},[3,12,[],"","[]","a"]]})");
  EXPECT_EQ(split_fails(), (Json{{"code", "E_LLM_FORMAT"}, {"detail", "bad shots array"}}));

  reply_llm(R"({"shots":[{"scene_no":2,"duration_s":10,"action":" 推近 ","dialogue":"  "},[3,12,[],"",[],"a","你好"]]})");
  Json result = split();
  ASSERT_EQ(result.size(), 2u);
  EXPECT_EQ(result[0]["shot_no"], 4);
  EXPECT_EQ(result[0]["order_key"], "000004");
  EXPECT_EQ(result[1]["shot_no"], 5);
  EXPECT_EQ(result[1]["order_key"], "000005");
  EXPECT_EQ(result[0]["gen_mode"], "multimodal");
  EXPECT_EQ(result[0]["take_count"], 0);
  EXPECT_EQ(shot_rows(), (std::vector<std::string>{"1 000001 1 10 [旧1] <null>", "2 000002 1 10 [旧2] <null>",
                                                   "3 000003 1 10 [旧3] <null>", "4 000004 2 10 [推近] <null>",
                                                   "5 000005 3 12 [a] 你好"}));
}

TEST_F(AiShots, SplitSendsTheScriptWithTheAssetNamesOfEachKind) {
  // Two characters show how names are joined, the absent scene shows that a kind without assets
  // keeps its label, and the voice asset must stay out of the prompt.
  add_asset(project, "character", "林夏");
  add_asset(project, "character", "顾言");
  add_asset(project, "prop", "信封");
  add_asset(project, "voice", "旁白");
  reply_llm(R"({"shots":[{}]})");
  split();
  EXPECT_EQ(last_prompt(),
            "把以下第2集剧本拆解为适合 AI 视频生成的分镜列表。\n"
            "素材库可用素材(characters/scene/props 字段只能从中选, 没有合适的留空):\n"
            "角色: 林夏、顾言\n场景: \n道具: 信封\n"
            "每镜 duration_s 为时长(整数 5-15 秒), 必须按本镜对白长度估算——中文约每秒 3.5 字, "
            "对白多的镜头要给足时间避免语速过快(如约 20 字给 8 秒、40 字给约 13 秒), 无对白按动作节奏给 5-8 秒; "
            "action 是具体的画面与运镜描述(不含对白); dialogue 是本镜对白(可空)。\n"
            "输出 JSON: {\"shots\":[{\"scene_no\":1,\"duration_s\":10,\"characters\":[\"名\"],\"scene\":\"名\","
            "\"props\":[],\"action\":\"...\",\"dialogue\":\"...\"}]}\n剧本:\n场1 内景·旧公寓·夜\n林夏: 你好\n");
  auto body = llm_bodies().back();
  EXPECT_EQ(body["json_mode"], true);
  EXPECT_EQ(body["max_tokens"], 4000);
}

TEST_F(AiShots, SplitKeepsDurationsFrom5To15AndOtherwiseTimesTheDialogue) {
  // A given duration of 5 to 15 is kept whatever the dialogue, as with 10 s and 43 characters.
  // Outside that range the stored values fit the characters divided by 3.5, rounded up, plus 2,
  // held between 5 and 15: 43 characters give 13 + 2 = 15, 60 give 18 + 2, cut to 15, and no
  // dialogue gives 2, raised to 5.
  const struct {
    int64_t given;
    int chars;  // dialogue length in non-white-space characters
    int64_t stored;
  } cases[] = {
      {5, 0, 5},  {15, 0, 15}, {10, 43, 10}, {0, 0, 5},   {4, 21, 8},   {16, 28, 10},
      {30, 42, 14}, {-3, 43, 15}, {0, 60, 15}, {0, 20, 8}, {0, 40, 14},
  };
  Json shots = Json::array();
  for (const auto& c : cases) {
    std::string dialogue;
    // Every third character carries a space and an ideographic space, which must not count. With
    // 21 characters that adds 14 blanks; counting them would give 35 characters and 12 s instead
    // of the expected 8.
    for (int i = 0; i < c.chars; ++i) dialogue += i % 3 ? "字" : "字 \u3000";
    shots.push_back({{"duration_s", c.given}, {"dialogue", dialogue}});
  }
  reply_llm(json_dump({{"shots", shots}}));
  Json result = split();
  ASSERT_EQ(result.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(result[i]["duration_s"], cases[i].stored) << cases[i].given << " s, " << cases[i].chars << " chars";
}

TEST_F(AiShots, SplitRefusesTheWholeReplyWhenAnyShotIsIllTyped) {
  // The first reply pairs a valid empty shot with a bad one, so it shows that nothing is kept from
  // a partly good reply. A wrong type is an error while a missing field is not, and an empty list
  // is well typed, so it gets a detail of its own.
  const struct {
    const char* reply;
    const char* detail;
  } cases[] = {
      {R"({"shots":[{},{"duration_s":7.5}]})", "bad shots array"},
      {R"({"shots":[{"scene":null}]})", "bad shots array"},
      {R"({"shots":[{"characters":"林夏"}]})", "bad shots array"},
      {R"({"shots":[[1,2,[],"","[]","a","b","c"]]})", "bad shots array"},
      {R"([{"scene_no":1}])", "bad shots array"},
      {R"({"shots":null})", "bad shots array"},
      {R"({})", "bad shots array"},
      {R"({"shots":[]})", "no shots"},
  };
  for (const auto& c : cases) {
    reply_llm(c.reply);
    EXPECT_EQ(split_fails(), (Json{{"code", "E_LLM_FORMAT"}, {"detail", c.detail}})) << c.reply;
  }
  reply_llm("shots: none");
  EXPECT_EQ(split_fails()["detail"], "llm returned invalid json");
  EXPECT_EQ(sql_int("SELECT COUNT(*) FROM shot"), 0);
  EXPECT_EQ(status(), "planning");
}

TEST_F(AiShots, SplitLinksAssetsByExactNameAtTheirHeadVersion) {
  std::string lin = add_asset(project, "character", "林夏");
  add_asset(project, "scene", "旧公寓");
  add_asset(project, "prop", "信封");
  add_asset(project, "voice", "旁白");
  add_asset(add_project(), "character", "顾言");
  // Version 2 is added and made the head, so a link that ignored head_version would show up as
  // 林夏@1.
  sql_run("INSERT INTO asset_version (asset_id, version, desc_prompt, created_at) VALUES (?,2,'d',2)", lin);
  sql_run("UPDATE asset SET head_version=2 WHERE id=?", lin);
  // The first shot names 林夏 three times, once with a trailing space and once as a prop, yet must
  // link it once. 旁白 is a voice but is linked from the characters list, so the kind is not matched
  // to the field, while 顾言 belongs to another project and is skipped. Names that match nothing
  // raise no error and create no asset.
  reply_llm(R"({"shots":[
      {"characters":["林夏 ","林夏","旁白","顾言"],"scene":"旧公寓","props":["林夏","信封"]},
      {"characters":["林 夏","LIN"],"scene":" ","props":["不存在"]},
      {}]})");
  Json result = split();
  ASSERT_EQ(result.size(), 3u);
  EXPECT_EQ(linked_names(result[0]["id"]), "林夏@2,旁白@1,旧公寓@1,信封@1");
  EXPECT_EQ(linked_names(result[1]["id"]), "");
  EXPECT_EQ(linked_names(result[2]["id"]), "");
  ASSERT_EQ(result[0]["assets"].size(), 4u);
  EXPECT_EQ(result[0]["assets"][0]["name"], "林夏");
  EXPECT_EQ(result[0]["assets"][0]["kind"], "character");
  EXPECT_EQ(result[2]["scene_no"], 1);
  EXPECT_EQ(result[2]["duration_s"], 5);
  EXPECT_EQ(result[2]["action_prompt"], "");
  EXPECT_EQ(result[2]["dialogue"], nullptr);
  EXPECT_EQ(sql_int("SELECT COUNT(*) FROM asset"), 5);
}

TEST_F(AiShots, SplitMovesOnlyAPlanningEpisodeToScripted) {
  // A split raises scene numbers below 1 to 1. shot_ai_continue differs: there a 0 means staying
  // in the previous shot's scene.
  reply_llm(R"({"shots":[{"scene_no":0},{"scene_no":-2}]})");
  Json result = split();
  EXPECT_EQ(result[0]["scene_no"], 1);
  EXPECT_EQ(result[1]["scene_no"], 1);
  EXPECT_EQ(status(), "scripted");

  sql_run("UPDATE episode SET status='generating' WHERE id=?", episode);
  reply_llm(R"({"shots":[{}]})");
  split();
  EXPECT_EQ(status(), "generating");
}

TEST_F(AiShots, SplitOfABlankScriptOrUnknownEpisodeAsksNothing) {
  std::string blank = add_episode(project, 3, "t", "\u3000\n ");
  EXPECT_EQ(fails("episode_split_shots", {{"episodeId", blank}}),
            (Json{{"code", "E_PARAM"}, {"detail", "script is empty"}}));
  EXPECT_EQ(fails("episode_split_shots", {{"episodeId", "nope"}}),
            (Json{{"code", "E_NOT_FOUND"}, {"detail", "episode"}}));
  EXPECT_TRUE(llm_bodies().empty());
}

// Shots in each reply of the tests that run two writers at once: enough that
// writers taking turns shot by shot would interleave.
constexpr int kEach = 12;

TEST_F(AiShots, TwoSplitsAtOnceEachStayInOnePieceAndNeverShareAShotNumber) {
  // Both requests are held until both have arrived, so the two splits write together.
  for (std::string split : {"a", "b"}) {
    Json shots = Json::array();
    for (int i = 0; i < kEach; ++i) shots.push_back({{"action", split + std::to_string(i)}});
    fake.script("POST", "/v1/ai/llm/complete",
                fakecloud::Reply::json(200, {{"content", json_dump({{"shots", shots}})}}).gathering(2));
  }
  // The threads only fetch the replies; their kinds are checked on the test's own thread. A future
  // from std::async waits in its destructor, so both threads end before the captured fixture goes
  // away, even when an ASSERT leaves early.
  auto first = std::async(std::launch::async, [&] { return call("episode_split_shots", {{"episodeId", episode}}); });
  auto second = std::async(std::launch::async, [&] { return call("episode_split_shots", {{"episodeId", episode}}); });
  ASSERT_EQ(first.get().kind, Reply::Kind::Value);
  ASSERT_EQ(second.get().kind, Reply::Kind::Value);
  // A distinct count of 24 rules out shared numbers, and a maximum of 24 rules out gaps, given
  // numbering from 1. Neither check covers both.
  EXPECT_EQ(sql_int("SELECT COUNT(DISTINCT shot_no) FROM shot WHERE episode_id='" + episode + "'"), 2 * kEach);
  EXPECT_EQ(sql_int("SELECT MAX(shot_no) FROM shot WHERE episode_id='" + episode + "'"), 2 * kEach);
  EXPECT_EQ(sql_int("SELECT COUNT(DISTINCT order_key) FROM shot WHERE episode_id='" + episode + "'"), 2 * kEach);
  // In shot order, one split's shots a0..a11 come whole before or after the other's.
  std::vector<std::string> rows = shot_rows();
  ASSERT_EQ(rows.size(), size_t{2 * kEach});
  std::string first_split = rows[0].find("[a0]") != std::string::npos ? "a" : "b";
  std::string second_split = first_split == "a" ? "b" : "a";
  for (int i = 0; i < 2 * kEach; ++i) {
    // Either split may be first, so the order is taken from the first row. If that was a, index 13
    // wants 13 % 12 = 1, thus "[b1]"; the brackets keep b1 from also matching b10 and b11.
    std::string want = "[" + (i < kEach ? first_split : second_split) + std::to_string(i % kEach) + "]";
    EXPECT_NE(rows[i].find(want), std::string::npos) << "shot " << i + 1 << ": " << rows[i];
  }
}

TEST_F(AiShots, ASplitAndAContinueAtOnceNeverShareAShotNumber) {
  Json shots = Json::array();
  for (int i = 0; i < kEach; ++i) shots.push_back({{"action", "s" + std::to_string(i)}});
  // The continue takes the first shot of the same reply, s0; both requests are held until both have arrived.
  for (int i = 0; i < 2; ++i)
    fake.script("POST", "/v1/ai/llm/complete",
                fakecloud::Reply::json(200, {{"content", json_dump({{"shots", shots}})}}).gathering(2));
  auto split = std::async(std::launch::async, [&] { return call("episode_split_shots", {{"episodeId", episode}}); });
  auto next = std::async(std::launch::async, [&] { return call("shot_ai_continue", {{"episodeId", episode}}); });
  ASSERT_EQ(split.get().kind, Reply::Kind::Value);
  ASSERT_EQ(next.get().kind, Reply::Kind::Value);
  std::vector<std::string> rows = shot_rows();
  ASSERT_EQ(rows.size(), size_t(kEach + 1));
  // The split's s0..s11 stay in one piece, before or after the continued s0.
  size_t from = rows[1].find("[s1]") != std::string::npos ? 0 : 1;
  // rows[0] holds s0 in both orders, so rows[1] tells them apart: s1 there means the split came
  // first and starts at 0, while a second s0 means the continued shot came first and the split
  // starts at 1.
  for (int i = 0; i < kEach; ++i)
    EXPECT_NE(rows[from + i].find("[s" + std::to_string(i) + "]"), std::string::npos) << rows[from + i];
  EXPECT_EQ(sql_int("SELECT COUNT(DISTINCT shot_no) FROM shot WHERE episode_id='" + episode + "'"), kEach + 1);
}

// ---- shot_ai_continue -----------------------------------------------------

TEST_F(AiShots, ContinuingAnEmptyEpisodeWritesShotOne) {
  std::string empty = add_episode(project, 5, "t", std::nullopt);
  reply_llm("{}");
  Json shot = ok("shot_ai_continue", {{"episodeId", empty}});
  EXPECT_EQ(shot["shot_no"], 1);
  EXPECT_EQ(shot["scene_no"], 1);
  EXPECT_EQ(shot["duration_s"], 5);
  EXPECT_EQ(shot["order_key"], "000001");
  EXPECT_EQ(shot["dialogue"], nullptr);
  EXPECT_EQ(shot["assets"], Json::array());
  EXPECT_EQ(last_prompt(),
            "为第5集续写【下一镜】(只写 1 个分镜)。要自然承接已有分镜、贴合剧情与节奏。\n"
            "素材库(characters/scene/props 只能从下列中精确选取, 没合适的留空):\n角色: \n场景: \n道具: \n"
            "已有分镜:\n(还没有任何分镜, 这是第 1 镜)\n"
            "规则: duration_s 整数 5-15 秒(按对白长度估算, 中文约每秒 3.5 字); action 是具体画面与运镜描述(不含对白); "
            "dialogue 是本镜对白(可空); scene_no 场次号(延续上一镜或进入新场, 上一镜为场1)。\n"
            "只输出一个 JSON 对象: {\"scene_no\":1,\"duration_s\":10,\"characters\":[\"名\"],\"scene\":\"名\","
            "\"props\":[],\"action\":\"...\",\"dialogue\":\"...\"}");
  EXPECT_EQ(llm_bodies().back()["max_tokens"], 1200);
  EXPECT_EQ(llm_bodies().back()["json_mode"], true);
  // Unlike a split, continuing leaves a planning episode at planning.
  EXPECT_EQ(sql_text("SELECT status FROM episode WHERE id='" + empty + "'"), "planning");
}

TEST_F(AiShots, ContinuingListsTheShotsAndTheScriptAndKeepsThePreviousScene) {
  // Shots 1 and 3 have an empty and a null dialogue, and the prompt lists both without the 「」 part
  // that shot 2 gets. Shot 3 sets scene 2 as the one to carry on when a reply gives no usable
  // scene_no.
  add_shot(episode, 1, 1, "远景", "");
  add_shot(episode, 2, 1, "推近", "你好");
  add_shot(episode, 3, 2, "摇镜", std::nullopt);
  add_asset(project, "character", "林夏");
  const struct {
    const char* reply;
    int64_t scene_no;
  } cases[] = {{R"({"scene_no":0})", 2}, {R"({"characters":["林夏"]})", 2}, {R"({"scene_no":3})", 3}};
  int64_t next = 4;
  for (const auto& c : cases) {
    reply_llm(c.reply);
    Json shot = ok("shot_ai_continue", {{"episodeId", episode}});
    EXPECT_EQ(shot["scene_no"], c.scene_no) << c.reply;
    EXPECT_EQ(shot["shot_no"], next++) << c.reply;
  }
  // last_prompt belongs to the third request, sent when shots 1 to 5 existed. Shots 4 and 5 are
  // therefore listed, with empty actions, and shot 6 is not.
  EXPECT_TRUE(contains(last_prompt(), "\n角色: 林夏\n")) << last_prompt();
  EXPECT_TRUE(contains(last_prompt(),
                       "已有分镜:\n镜1 场1: 远景\n镜2 场1: 推近 「你好」\n镜3 场2: 摇镜\n镜4 场2: \n镜5 场2: \n"
                       "剧本参考:\n场1 内景·旧公寓·夜\n林夏: 你好\n\n规则:"))
      << last_prompt();
  EXPECT_TRUE(contains(last_prompt(), "上一镜为场2)。")) << last_prompt();
  EXPECT_EQ(sql_text("SELECT order_key FROM shot WHERE episode_id='" + episode + "' AND shot_no=4"), "000004");
  EXPECT_EQ(sql_int("SELECT COUNT(*) FROM shot_asset"), 1);
}

TEST_F(AiShots, ContinuingTakesTheFirstOfAShotsListOrTheWholeReply) {
  // Only the first entry of the list is read, so an ill-typed second one does no harm here,
  // whereas a split would refuse the reply. Without a shots key the whole reply is the shot, as an
  // object or as an array by position. With the key present, an empty list or a wrong type fails
  // and the reply is not tried as a bare shot.
  const struct {
    const char* reply;
    const char* action;  // nullptr: E_LLM_FORMAT "bad shot"
  } cases[] = {
      {R"({"shots":[{"action":"first"},{"action":"second"}]})", "first"},
      {R"({"shots":[{"action":"ok"},{"scene":null}]})", "ok"},
      {R"({"action":" bare ","dialogue":" "})", "bare"},
      {R"([3,12])", ""},
      {R"({"shots":[]})", nullptr},
      {R"({"shots":"x"})", nullptr},
      {R"({"shots":null})", nullptr},
      {R"("shot")", nullptr},
      {R"(7)", nullptr},
      {R"({"duration_s":7.5})", nullptr},
  };
  for (const auto& c : cases) {
    reply_llm(c.reply);
    // This tests the pointer, not the text: the [3,12] case expects an empty action and still
    // counts as one of the four shots stored.
    if (c.action) {
      EXPECT_EQ(ok("shot_ai_continue", {{"episodeId", episode}})["action_prompt"], c.action) << c.reply;
    } else {
      EXPECT_EQ(fails("shot_ai_continue", {{"episodeId", episode}}),
                (Json{{"code", "E_LLM_FORMAT"}, {"detail", "bad shot"}}))
          << c.reply;
    }
  }
  EXPECT_EQ(sql_int("SELECT COUNT(*) FROM shot"), 4);
  EXPECT_EQ(sql_text("SELECT scene_no || ' ' || duration_s FROM shot WHERE shot_no=4"), "3 12");
}

TEST_F(AiShots, ContinuingWithoutAScriptLeavesTheReferenceOut) {
  // A blank script must take its heading out of the prompt as well, so the rules follow the shot
  // list directly.
  std::string blank = add_episode(project, 4, "t", " \u3000");
  reply_llm("{}");
  ok("shot_ai_continue", {{"episodeId", blank}});
  EXPECT_FALSE(contains(last_prompt(), "剧本参考")) << last_prompt();
  EXPECT_TRUE(contains(last_prompt(), "这是第 1 镜)\n规则:"));
  EXPECT_EQ(fails("shot_ai_continue", {{"episodeId", "nope"}}),
            (Json{{"code", "E_NOT_FOUND"}, {"detail", "episode"}}));
}

}  // namespace
}  // namespace vistora
