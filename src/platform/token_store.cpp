/*
 * Converts a token pair to and from its stored JSON text, and wraps any store with an in-memory
 * copy. Writing enforces the size limit before a store sees the text; reading refuses whatever is
 * not clearly a pair. The wrapper holds its mutex across calls to the inner store, so the copy and
 * the entry change in the same order.
 */
#include "platform/token_store.hpp"

#include <set>

namespace vistora {

namespace {

// UTF-16 code units of valid UTF-8 text: one per code point, two for those
// beyond the Basic Multilingual Plane (four-byte sequences).
size_t utf16_units(std::string_view utf8) {
  size_t units = 0;
  for (unsigned char c : utf8) {
    // Continuation bytes (10xxxxxx) belong to a code point already counted by its lead byte. A
    // one-, a two- and a four-byte sequence together give 1 + 1 + 2 = 4 units.
    if ((c & 0xC0) == 0x80) continue;
    units += c >= 0xF0 ? 2 : 1;
  }
  return units;
}

class RememberedTokenStore final : public TokenStore {
 public:
  explicit RememberedTokenStore(std::shared_ptr<TokenStore> store) : store_(std::move(store)) {}

  std::optional<Tokens> load() override {
    std::lock_guard lock(mu_);
    // An empty answer may be a store that cannot be reached yet: it is asked again.
    if (!known_) {
      pair_ = store_->load();
      known_ = pair_.has_value();
    }
    return pair_;
  }

  Status save(const Tokens& tokens) override {
    std::lock_guard lock(mu_);
    // A failed save returns here, leaving the remembered pair untouched.
    TRY(store_->save(tokens));
    pair_ = tokens;
    known_ = true;
    return {};
  }

  void clear() override {
    std::lock_guard lock(mu_);
    store_->clear();
    pair_.reset();
    // Known and empty: later loads answer nothing without asking the store, until a save.
    known_ = true;
  }

 private:
  std::shared_ptr<TokenStore> store_;
  std::mutex mu_;
  bool known_ = false;  // `pair_` is what the store holds
  std::optional<Tokens> pair_;
};

}  // namespace

std::shared_ptr<TokenStore> remembered_token_store(std::shared_ptr<TokenStore> store) {
  return std::make_shared<RememberedTokenStore>(std::move(store));
}

Result<std::string> tokens_to_secret(const Tokens& tokens) {
  Json pair = Json::object();
  pair["access"] = tokens.access;
  pair["refresh"] = tokens.refresh;
  std::string text = json_dump(pair);
  if (utf16_units(text) > kTokensMaxUnits)
    return app_err(code::KEYRING, "the token pair is longer than the credential store keeps (" +
                                      std::to_string(kTokensMaxUnits) + " characters)");
  return text;
}

std::optional<Tokens> tokens_from_secret(std::string_view text) {
  bool repeated = false;
  std::set<std::string> top_keys;
  // A parsed object holds one value per key, so a repeated member can only be noticed while
  // parsing. Depth 1 limits the check to the outer object's keys; returning true keeps every
  // element.
  auto watch = [&](int depth, Json::parse_event_t event, Json& parsed) {
    if (event == Json::parse_event_t::key && depth == 1 &&
        !top_keys.insert(parsed.get<std::string>()).second)
      repeated = true;
    return true;
  };
  auto read = json_read(text, watch);
  if (!read.ok() || repeated) return std::nullopt;
  const Json& j = *read;
  if (j.is_object() && j.contains("access") && j.contains("refresh") && j["access"].is_string() &&
      j["refresh"].is_string())
    return Tokens{j["access"].get<std::string>(), j["refresh"].get<std::string>()};
  // The array form is positional: access first, then refresh.
  if (j.is_array() && j.size() == 2 && j[0].is_string() && j[1].is_string())
    return Tokens{j[0].get<std::string>(), j[1].get<std::string>()};
  return std::nullopt;
}

}  // namespace vistora
