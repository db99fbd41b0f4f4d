// The sign-in screen's remembered password: one entry of its own in the
// desktop's Secret Service (libsecret), beside the cloud tokens' entry: same
// service, account "remembered_login".
#include <libsecret/secret.h>

#include "platform/secret_schema.hpp"
#include "shell/gtk/gtk_shell.hpp"

namespace vistora {

namespace {

constexpr const char* kService = VISTORA_APP_ID;
constexpr const char* kAccount = "remembered_login";

// Moves the callback to the heap, since libsecret carries only a plain pointer to its completion
// function. That function owns the box from then on: each one below puts it in a unique_ptr first,
// so it is freed on the error return too.
template <class Done>
gpointer boxed(Done done) {
  return new Done(std::move(done));
}

}  // namespace

void GtkShell::remembered_password(std::function<void(Result<std::optional<std::string>>)> done) {
  using Done = std::function<void(Result<std::optional<std::string>>)>;
  // Returns at once; the completion function runs later on the main loop and uses only the boxed
  // callback, nothing of the shell. The service and account pair must stay the same in all three
  // methods, or one would miss the entry another wrote.
  secret_password_lookup(
      app_secret_schema(), nullptr,
      +[](GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Done> done(static_cast<Done*>(data));
        GError* error = nullptr;
        gchar* secret = secret_password_lookup_finish(result, &error);
        // Finding no entry is not an error: the secret is then null and the caller gets an empty
        // optional.
        if (error) return (*done)(app_err(code::KEYRING, take_secret_error(error)));
        std::optional<std::string> password;
        if (secret) password = secret;
        secret_password_free(secret);
        (*done)(std::move(password));
      },
      boxed<Done>(std::move(done)), "service", kService, "account", kAccount, nullptr);
}

void GtkShell::remember_password(const std::string& password, std::function<void(Status)> done) {
  using Done = std::function<void(Status)>;
  std::string label = options_.context->config.product.name + " sign-in password";
  // Storing under attributes that already have an entry in the collection replaces it, so a
  // changed password leaves no second copy.
  secret_password_store(
      app_secret_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), password.c_str(), nullptr,
      +[](GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Done> done(static_cast<Done*>(data));
        GError* error = nullptr;
        if (!secret_password_store_finish(result, &error)) return (*done)(app_err(code::KEYRING, take_secret_error(error)));
        (*done)(Status{});
      },
      boxed<Done>(std::move(done)), "service", kService, "account", kAccount, nullptr);
}

void GtkShell::forget_password(std::function<void(Status)> done) {
  using Done = std::function<void(Status)>;
  secret_password_clear(
      app_secret_schema(), nullptr,
      +[](GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Done> done(static_cast<Done*>(data));
        GError* error = nullptr;
        // The returned flag says whether something was removed, so it is ignored: forgetting a
        // password that was never stored succeeds, and only a set error counts as failure.
        secret_password_clear_finish(result, &error);
        if (error) return (*done)(app_err(code::KEYRING, take_secret_error(error)));
        (*done)(Status{});
      },
      boxed<Done>(std::move(done)), "service", kService, "account", kAccount, nullptr);
}

}  // namespace vistora
