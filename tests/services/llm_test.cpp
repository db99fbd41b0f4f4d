/*
 * Tests the language model call from both ends: reading JSON out of a reply, and the request and
 * errors of the call itself. The extraction tests work on plain strings. The call tests run
 * against a fake service, where a reply must be scripted before the call that will receive it, and
 * the recorded request bodies are then inspected. Failures are compared by code and, in most
 * cases, by message too.
 */
#include "services/llm.hpp"

#include <gtest/gtest.h>

#include "services/settings.hpp"
#include "support/writing_fixture.hpp"

namespace vistora {
namespace {

// Gives valid JSON arrays nested to the given depth. The parentheses matter: braces would make a
// string of two characters instead of a repeated one.
std::string nested(int levels) { return std::string(levels, '[') + std::string(levels, ']'); }

// Fence marks may be missing at either end or repeated at the start, but only the lower-case json
// tag is taken off, and text outside the value is refused. Any JSON value will do, not just
// objects. Nesting is accepted up to 128 levels and refused at 129.
TEST(LlmExtractJson, StripsFencesAndParsesStrictly) {
  const struct {
    std::string reply;
    std::optional<Json> value;  // nothing: "llm returned invalid json"
  } cases[] = {
      {"```json\n{\"a\":1}\n```", Json{{"a", 1}}},
      {"{\"a\":1}", Json{{"a", 1}}},
      {"  ```[1]```  ", Json::array({1})},
      {"```json```json{}```", Json::object()},
      {"\u3000\n```json\n[]\n```\u3000", Json::array()},
      {"```json\n{}", Json::object()},
      {"{}\n```", Json::object()},
      {"\"just text\"", Json("just text")},
      {"42", Json(42)},
      {"null", Json(nullptr)},
      {"{} \t\r\n", Json::object()},
      {"```JSON\n{}\n```", std::nullopt},
      {"Here it is: {}", std::nullopt},
      {"Here it is:\n```json\n{}\n```", std::nullopt},
      {"{} and more", std::nullopt},
      {"{\"a\":1,}", std::nullopt},
      {"", std::nullopt},
      {"```", std::nullopt},
      {"{\"a\":\"\xFF\"}", std::nullopt},
      {nested(128), Json::parse(nested(128))},
      {nested(129), std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = llm_extract_json(c.reply);
    // Keeps failure messages short, as the nested replies run to over 250 characters.
    std::string shown = c.reply.substr(0, 40);
    // This asks whether a value is expected at all, so the "null" case, which holds a JSON null,
    // still takes this branch.
    if (c.value) {
      ASSERT_TRUE(got.ok()) << shown;
      EXPECT_EQ(*got, *c.value) << shown;
    } else {
      ASSERT_FALSE(got.ok()) << shown;
      EXPECT_EQ(got.error(), app_err(code::LLM_FORMAT, "llm returned invalid json")) << shown;
    }
  }
}

// Only the length is compared, so an edit that changes it must update the number here.
TEST(LlmSystemPrompts, HaveTheirExactLengths) {
  EXPECT_EQ(kScreenwriterSystemPrompt.size(), 159u);
  EXPECT_EQ(kReviewerSystemPrompt.size(), 296u);
}

class LlmComplete : public WritingFixture {
 protected:
  Result<std::string> complete(bool json_mode = false, int64_t max_tokens = 300) {
    return llm_complete(*app, llm_messages("sys", "usr"), json_mode, max_tokens);
  }
};

TEST_F(LlmComplete, SendsTheModelSettingTheMessagesInOrderAndTheLimits) {
  reply_llm("first");
  ASSERT_EQ(*complete(true, 1200), "first");
  // The setting is changed between two calls on the same app: the first body carries an empty
  // model and the second the new name, so the setting is read anew for each call.
  ASSERT_TRUE(setting_set(*app->state.pool, "model_llm", "fake-llm-1").ok());
  reply_llm("second");
  ASSERT_EQ(*complete(false, 4000), "second");

  auto bodies = llm_bodies();
  ASSERT_EQ(bodies.size(), 2u);
  Json messages = {{{"content", "sys"}, {"role", "system"}}, {{"content", "usr"}, {"role", "user"}}};
  EXPECT_EQ(bodies[0], (Json{{"json_mode", true}, {"max_tokens", 1200}, {"messages", messages}, {"model", ""}}));
  EXPECT_EQ(bodies[1]["model"], "fake-llm-1");
  EXPECT_EQ(bodies[1]["json_mode"], false);
  EXPECT_EQ(bodies[1]["max_tokens"], 4000);
  // The body's text has its keys in byte order.
  std::string text = fake.requests().back().body;
  EXPECT_LT(text.find("\"json_mode\""), text.find("\"max_tokens\""));
  EXPECT_LT(text.find("\"messages\""), text.find("\"model\""));
}

// An empty string is a valid answer, unlike content that is null, absent or not a string. Those
// fail with one and the same error although the HTTP status is 200.
TEST_F(LlmComplete, AnswersTheContentUntouchedAndRefusesAReplyWithoutOne) {
  reply_llm("  spaced \n");
  EXPECT_EQ(*complete(), "  spaced \n");
  reply_llm("");
  EXPECT_EQ(*complete(), "");

  const fakecloud::Reply refused[] = {
      fakecloud::Reply::json(200, {{"content", nullptr}}),
      fakecloud::Reply::json(200, Json::object()),
      fakecloud::Reply::json(200, {{"text", "elsewhere"}}),
      fakecloud::Reply::json(200, {{"content", 5}}),
      fakecloud::Reply::json(200, Json::array({"content"})),
      fakecloud::Reply::text(200, "not json at all"),
  };
  for (const auto& r : refused) {
    fake.script("POST", "/v1/ai/llm/complete", r);
    auto got = complete();
    ASSERT_FALSE(got.ok()) << r.body;
    EXPECT_EQ(got.error(), app_err(code::SERVER, "empty llm response")) << r.body;
  }
}

TEST_F(LlmComplete, PassesTheServicesErrorsOnAndSendsNothingWhenSignedOut) {
  // The service's own code and message reach the caller, E_QUOTA arriving as code::QUOTA.
  fake.script("POST", "/v1/ai/llm/complete",
              fakecloud::Reply::json(429, {{"code", "E_QUOTA"}, {"message", "daily limit reached"}}));
  EXPECT_EQ(complete().error(), app_err(code::QUOTA, "daily limit reached"));

  sign_out();
  // The count is taken after signing out and compared after the call, so earlier requests do not
  // matter and an equal count shows the call stopped before sending.
  size_t sent = llm_bodies().size();
  auto got = complete();
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().code, code::NOT_LOGGED_IN);
  EXPECT_EQ(llm_bodies().size(), sent);
}

}  // namespace
}  // namespace vistora
