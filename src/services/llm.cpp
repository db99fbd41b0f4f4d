/*
 * Carries chat messages to the cloud service's language model and reads JSON out of its replies.
 * llm_messages builds the list that llm_complete sends, and llm_extract_json parses a returned
 * text on its own, without the network. Failures come back as error results, and the parser's
 * exceptions are caught here.
 */
#include "services/llm.hpp"

#include "cloud/app_cloud.hpp"
#include "core/text.hpp"
#include "services/settings.hpp"

namespace vistora {

const std::string_view kScreenwriterSystemPrompt =
    "你是资深短剧策划与编剧, 熟悉竖屏短剧的节奏(强钩子、快反转)。严格按用户要求的格式输出, 不要输出任何额外说明。";

const std::string_view kReviewerSystemPrompt =
    "你是资深影视制片监理与剧本医生。你审核短剧内容的全片上下文一致性、主角性格一致性、主要人物关系一致性、"
    "剧情逻辑与漏洞、以及内容合规(暴力/色情/敏感等)。只指出真实存在的问题, 不无中生有; 建议具体可执行。";

namespace {

constexpr std::string_view kFence = "```";
constexpr std::string_view kJsonFence = "```json";
constexpr int kMaxNesting = 128;

void strip_prefix_repeatedly(std::string_view& text, std::string_view prefix) {
  while (text.starts_with(prefix)) text.remove_prefix(prefix.size());
}

void strip_suffix_repeatedly(std::string_view& text, std::string_view suffix) {
  while (text.ends_with(suffix)) text.remove_suffix(suffix.size());
}

AppError invalid_json() { return app_err(code::LLM_FORMAT, "llm returned invalid json"); }

}  // namespace

std::vector<LlmMessage> llm_messages(std::string_view system, std::string user) {
  std::vector<LlmMessage> messages;
  // The roles are views, so they must point to text that outlives the messages, as these literals
  // do.
  messages.push_back({"system", std::string(system)});
  messages.push_back({"user", std::move(user)});
  return messages;
}

Result<std::string> llm_complete(App& app, std::vector<LlmMessage> messages, bool json_mode, int64_t max_tokens) {
  std::string model = setting_get_or(*app.state.pool, "model_llm", "");
  Json list = Json::array();
  // Moves the contents out; `messages` is the function's own copy and is not read again.
  for (auto& m : messages) list.push_back({{"role", m.role}, {"content", std::move(m.content)}});
  Json body = {{"model", model}, {"messages", std::move(list)}, {"json_mode", json_mode}, {"max_tokens", max_tokens}};
  Json reply = TRY(cloud_request_authed(app_cloud_client(app), "POST", "/v1/ai/llm/complete", body));
  // The order matters: looking up a key in a reply that is not an object would throw.
  if (!reply.is_object() || !reply.contains("content") || !reply["content"].is_string())
    return app_err(code::SERVER, "empty llm response");
  return reply["content"].get<std::string>();
}

Result<Json> llm_extract_json(std::string_view text) {
  std::string trimmed = trim_ws(text);
  // A view into `trimmed`, which must live until `body` is made.
  std::string_view rest = trimmed;
  // The longer fence goes first: removing the plain one would leave the word "json" in front of
  // the value and make the parse fail.
  strip_prefix_repeatedly(rest, kJsonFence);
  strip_prefix_repeatedly(rest, kFence);
  strip_suffix_repeatedly(rest, kFence);
  std::string body = trim_ws(rest);

  bool too_deep = false;
  // The outermost container opens at depth 0, so 128 nested ones pass and the next, at depth 128,
  // is refused.
  auto watch = [&](int depth, Json::parse_event_t event, Json&) {
    // `depth` counts the containers around the one that opens here.
    if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
        depth >= kMaxNesting) {
      too_deep = true;
      // Throwing ends the parse at once; returning false would only discard the value and read on.
      throw std::out_of_range("nesting");
    }
    return true;
  };
  try {
    Json value = Json::parse(body, watch);
    if (too_deep) return invalid_json();
    return value;
  } catch (const std::exception&) {
    return invalid_json();
  }
}

}  // namespace vistora
