#pragma once
// Token pairs as the service hands them out at login, registration and refresh.
#include <string>

#include "core/error.hpp"
#include "platform/token_store.hpp"

namespace vistora {

// The pair in `reply`.`tokens` {`access_token`, `refresh_token`}; a member that
// is not text reads as empty. E_SERVER "no tokens in response" when the access
// token is empty (an empty refresh token is accepted).
Result<Tokens> tokens_from_reply(const Json& reply);

// Stores the pair of a login or registration reply and answers its `user_id`
// (empty when that is not text). E_SERVER "no tokens in response" with nothing
// stored when it carries no access token; E_KEYRING when the save fails.
Result<std::string> cloud_store_login_reply(TokenStore& tokens, const Json& reply);

}  // namespace vistora
