/*
 * Checks the text exchanged between the web page and the native shell. Requests arrive as JSON and
 * are parsed into a kind, a name and arguments; replies go back as JSON under an ok or an error
 * key; events and start-up values go out as JavaScript source. Replies and the boot script are
 * compared as exact text, so spacing and key order count.
 */
#include "shell/bridge_message.hpp"

#include <gtest/gtest.h>

#include "support/deep_json.hpp"

namespace vistora {
namespace {

TEST(BridgeMessages, ReadCommandsAndShellOperations) {
  auto c = parse_bridge_request(R"({"kind":"command","name":"project_list","args":{"includeArchived":true}})");
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(c->kind, BridgeRequest::Kind::Command);
  EXPECT_EQ(c->name, "project_list");
  EXPECT_EQ(c->args.dump(), R"({"includeArchived":true})");

  // A shell request gives its name under op, and absent args become an empty object.
  auto s = parse_bridge_request(R"({"kind":"shell","op":"dialog.open"})");
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s->kind, BridgeRequest::Kind::Shell);
  EXPECT_EQ(s->name, "dialog.open");
  EXPECT_EQ(s->args.dump(), "{}");
}

TEST(BridgeMessages, RefuseWhatTheyCannotRead) {
  // An array is refused as args, and the last text shows that name does not stand in for op in a
  // shell request.
  for (const char* text : {"", "[]", "not json", R"({"kind":"other","name":"x"})", R"({"kind":"command"})",
                           R"({"kind":"command","name":"x","args":[1]})", R"({"kind":"shell","name":"dialog.open"})"})
    EXPECT_FALSE(parse_bridge_request(text).ok()) << text;
}

TEST(BridgeMessages, ArgumentsNestedTooDeepAreRefusedPlainly) {
  auto r = parse_bridge_request(R"({"kind":"command","name":"project_list","args":{"includeArchived":)" +
                                deep_json_array(65000) + "}}");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "bridge message is not readable JSON: JSON nested deeper than 128 levels");

  // The request object and args take two levels, so 126 nested arrays reach the limit of 128
  // exactly.
  auto within = parse_bridge_request(R"({"kind":"command","name":"x","args":{"a":)" + deep_json_array(126) + "}}");
  EXPECT_TRUE(within.ok());
}

TEST(BridgeMessages, RepliesCarryValueErrorOrText) {
  // An application error becomes an object with code and detail, while a rejected call puts bare
  // text under the same error key.
  EXPECT_EQ(bridge_reply_text(Reply::of(Json::parse(R"({"a":[1,null]})"))), R"({"ok":{"a":[1,null]}})");
  EXPECT_EQ(bridge_reply_text(Reply::of(nullptr)), R"({"ok":null})");
  EXPECT_EQ(bridge_reply_text(Reply::failed(app_err_not_found("row not found"))),
            R"({"error":{"code":"E_NOT_FOUND","detail":"row not found"}})");
  EXPECT_EQ(bridge_reply_text(Reply::rejected("command x not found")), R"({"error":"command x not found"})");
}

TEST(BridgeMessages, EventScriptsPassThePayloadAsJsonText) {
  // The raw string leaves the escapes to the JSON parser, so the payload holds a real U+2028 line
  // separator and real quotes.
  Json payload = Json::parse(R"({"id":"t1","text":"</script>\u2028\"q\""})");
  std::string script = event_script("task_updated", payload);
  EXPECT_EQ(script.find("window.__vistoraEmit && window.__vistoraEmit(\"task_updated\", "), 0u);
  // The second argument is a JSON string literal whose content is the payload's JSON.
  size_t start = script.find(", ") + 2;
  // Starts just past the comma and space, and leaves off the two characters that close the call.
  std::string literal = script.substr(start, script.size() - start - 2);
  // The inner parse turns the literal into text; the outer one reads that text as the payload.
  EXPECT_EQ(Json::parse(Json::parse(literal).get<std::string>()), payload);
}

TEST(BridgeMessages, BootScriptSetsTheShellValues) {
  std::string script = boot_script("http://127.0.0.1:5/t/", "http://127.0.0.1:5/app/t/", "1.0.5", "linux");
  EXPECT_EQ(script,
            R"(window.__vistoraBoot = Object.freeze({"mediaBase":"http://127.0.0.1:5/t/",)"
            R"("bundleBase":"http://127.0.0.1:5/app/t/","version":"1.0.5","platform":"linux"});)");
}

}  // namespace
}  // namespace vistora
