#pragma once
// The language model as every AI writing command reaches it: one completion
// request through the cloud service, and reading a reply that should hold JSON.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.hpp"
#include "core/json.hpp"

namespace vistora {

struct LlmMessage {
  std::string_view role;  // "system" or "user"
  std::string content;
};

// The system message of every writing command.
extern const std::string_view kScreenwriterSystemPrompt;
// The system message of the two reviews.
extern const std::string_view kReviewerSystemPrompt;

// Sends `messages` to the cloud's completion path with the model of the setting
// `model_llm` ("" when none is stored), `json_mode` and `max_tokens`, and answers
// the reply's `content` exactly as sent (the empty text included). Fails with the
// cloud client's error unchanged (E_NOT_LOGGED_IN before anything is sent,
// E_NETWORK, E_QUOTA, ...) or with E_SERVER "empty llm response" when the reply
// has no string `content`. Reads two settings and holds no database connection
// while the service works; writes nothing.
Result<std::string> llm_complete(App& app, std::vector<LlmMessage> messages, bool json_mode, int64_t max_tokens);

// The two messages every command sends: `system` first, then `user`.
std::vector<LlmMessage> llm_messages(std::string_view system, std::string user);

// Reads a reply that should be one JSON value of any type: trims white space,
// removes leading "```json" fences, then leading and trailing "```" fences, trims
// again and parses the rest strictly (nothing but JSON white space after the
// value, nesting at most 128 deep). Fails with E_LLM_FORMAT "llm returned invalid
// json"; anything before an opening fence, or a fence tag other than lower-case
// "json", makes the parse fail.
Result<Json> llm_extract_json(std::string_view text);

}  // namespace vistora
