#pragma once
// The cloud session: the access and refresh token pair, kept in the operating
// system's credential store and in this process's memory, nowhere else (no
// database row, no file).
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace vistora {

struct Tokens {
  std::string access;
  std::string refresh;

  bool operator==(const Tokens&) const = default;
};

// The most UTF-16 code units a stored pair may take: the Windows Credential
// Manager keeps at most 2560 bytes of secret, and every form keeps the same
// limit so a session that works on one system works on the others.
inline constexpr size_t kTokensMaxUnits = 1280;

// One credential entry holding the pair. A form exists per credential store;
// tests use the in-memory one.
class TokenStore {
 public:
  virtual ~TokenStore() = default;

  // The stored pair; nothing when there is no entry, the store cannot be
  // reached, or the entry does not read as a pair.
  virtual std::optional<Tokens> load() = 0;
  // Replaces the entry. E_KEYRING with the store's description when the store
  // cannot be reached or refuses the write, or when the pair is too long; the
  // earlier entry then stays as it was.
  virtual Status save(const Tokens& tokens) = 0;
  // Deletes the entry; a missing entry and every failure are ignored.
  virtual void clear() = 0;

  // Held while a refresh of the stored pair is decided and carried out. It lives
  // with the entry rather than with a client, so concurrent refusals anywhere in
  // the process lead to one refresh.
  std::mutex& refresh_mutex() { return refresh_mutex_; }

 private:
  std::mutex refresh_mutex_;
};

// The stored text of a pair: compact JSON {"access":…,"refresh":…}. E_KEYRING
// when it is longer than `kTokensMaxUnits` UTF-16 code units.
Result<std::string> tokens_to_secret(const Tokens& tokens);

// Reads a stored text: the object with both members as strings (other members
// ignored, a repeated member refused) or an array of exactly two strings.
std::optional<Tokens> tokens_from_secret(std::string_view text);

// The credential store of this system: the Secret Service on Linux, the
// Credential Manager on Windows.
std::shared_ptr<TokenStore> system_token_store();

// `store` with the pair kept in memory, since asking the system's store costs a
// round trip to another process on every authorised request. The pair is read
// from `store` until one is found, then answered from memory; saves and clears
// go through to `store` and, when they succeed, change the copy.
std::shared_ptr<TokenStore> remembered_token_store(std::shared_ptr<TokenStore> store);

}  // namespace vistora
