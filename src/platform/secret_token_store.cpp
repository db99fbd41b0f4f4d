// The Secret Service form of the token store (GNOME Keyring, KWallet and the
// like, reached over the session D-Bus through libsecret).
#ifndef _WIN32

#include <libsecret/secret.h>

#include "platform/secret_schema.hpp"
#include "platform/token_store.hpp"

namespace vistora {

namespace {

// These two attribute values identify the entry; a lookup or clear that passed different ones
// would miss what save() wrote.
constexpr const char* kService = VISTORA_APP_ID;
constexpr const char* kAccount = "cloud_tokens";

class SecretTokenStore final : public TokenStore {
 public:
  std::optional<Tokens> load() override {
    GError* error = nullptr;
    // Null comes back both when no entry matches and when the lookup fails; the error is dropped,
    // so callers see no pair either way. The attribute list must end in nullptr.
    gchar* secret = secret_password_lookup_sync(app_secret_schema(), nullptr, &error, "service", kService,
                                                "account", kAccount, nullptr);
    g_clear_error(&error);
    if (!secret) return std::nullopt;
    auto tokens = tokens_from_secret(secret);
    // The parsed tokens own their strings, so the C buffer can be released before returning.
    secret_password_free(secret);
    return tokens;
  }

  Status save(const Tokens& tokens) override {
    auto text = TRY(tokens_to_secret(tokens));
    GError* error = nullptr;
    // Storing under attributes that already match an item updates that item, so repeated saves
    // keep one entry.
    gboolean stored = secret_password_store_sync(app_secret_schema(), SECRET_COLLECTION_DEFAULT,
                                                 "Vistora cloud session", text.c_str(), nullptr, &error,
                                                 "service", kService, "account", kAccount, nullptr);
    if (stored) return {};
    return app_err(code::KEYRING,
                   "cannot store the sign-in in the Secret Service; a running, unlocked keyring "
                   "(such as gnome-keyring) is needed in this session: " +
                       take_secret_error(error));
  }

  void clear() override {
    GError* error = nullptr;
    secret_password_clear_sync(app_secret_schema(), nullptr, &error, "service", kService, "account", kAccount,
                               nullptr);
    // The failure is ignored, but its GError still has to be freed; a null error is accepted.
    g_clear_error(&error);
  }
};

}  // namespace

std::shared_ptr<TokenStore> system_token_store() { return std::make_shared<SecretTokenStore>(); }

}  // namespace vistora

#endif
