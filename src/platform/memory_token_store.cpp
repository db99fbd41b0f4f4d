/*
 * Keeps the pair as its serialized text in one mutex-guarded optional: saving encodes before the
 * lock is taken, and loading parses a copy from raw() after the lock is released.
 */
#include "platform/memory_token_store.hpp"

namespace vistora {

std::optional<Tokens> MemoryTokenStore::load() {
  auto text = raw();
  if (!text) return std::nullopt;
  return tokens_from_secret(*text);
}

Status MemoryTokenStore::save(const Tokens& tokens) {
  auto text = TRY(tokens_to_secret(tokens));
  put_raw(std::move(text));
  return {};
}

void MemoryTokenStore::clear() {
  std::lock_guard lock(mu_);
  secret_.reset();
}

void MemoryTokenStore::put_raw(std::string text) {
  std::lock_guard lock(mu_);
  secret_ = std::move(text);
}

std::optional<std::string> MemoryTokenStore::raw() const {
  std::lock_guard lock(mu_);
  return secret_;
}

}  // namespace vistora
