/*
 * Checks the token pair in a service reply and, at login, saves it before the user id is returned,
 * so a caller that gets an id knows the pair is stored.
 */
#include "cloud/login_reply.hpp"

namespace vistora {

namespace {

std::string text_member(const Json& object, const char* key) {
  if (!object.is_object()) return {};
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

Result<Tokens> tokens_from_reply(const Json& reply) {
  // A missing `tokens` becomes null here, which reads as empty texts.
  Json pair = reply.is_object() && reply.contains("tokens") ? reply.at("tokens") : Json();
  Tokens tokens{text_member(pair, "access_token"), text_member(pair, "refresh_token")};
  if (tokens.access.empty()) return app_err(code::SERVER, "no tokens in response");
  return tokens;
}

Result<std::string> cloud_store_login_reply(TokenStore& store, const Json& reply) {
  Tokens tokens = TRY(tokens_from_reply(reply));
  TRY(store.save(tokens));
  return text_member(reply, "user_id");
}

}  // namespace vistora
