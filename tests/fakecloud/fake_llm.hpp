#pragma once
// The unscripted language model of fakecloud: a plausible reply for each kind
// of prompt the application sends, recognised by the prompt's own wording, so
// every AI writing feature can be tried by hand. Names the prompt offers
// (characters, scenes, props) are used in the reply, so shots link to assets.
#include <string>

#include "core/json.hpp"

namespace fakecloud {

// The `content` for a completion request body {model, messages, json_mode,
// max_tokens}: JSON text when the prompt asks for JSON, prose otherwise.
std::string fake_llm_content(const vistora::Json& body);

}  // namespace fakecloud
