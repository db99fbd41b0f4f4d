// The sign-in screen's remembered password: one entry of its own in the
// desktop's Secret Service (libsecret), beside the cloud tokens' entry: same
// service, account "remembered_login".
#include <libsecret/secret.h>

#include "shell/gtk/gtk_shell.hpp"

namespace vistora {

namespace {

const SecretSchema* password_schema() {
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = VISTORA_APP_ID;
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &schema;
}

constexpr const char* kService = VISTORA_APP_ID;
constexpr const char* kAccount = "remembered_login";

std::string take_message(GError* error) {
  std::string text = error ? error->message : "secret service failed";
  if (error) g_error_free(error);
  return text;
}

template <class Done>
gpointer boxed(Done done) {
  return new Done(std::move(done));
}

}  // namespace

void GtkShell::remembered_password(std::function<void(Result<std::optional<std::string>>)> done) {
  using Done = std::function<void(Result<std::optional<std::string>>)>;
  secret_password_lookup(
      password_schema(), nullptr,
      +[](GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Done> done(static_cast<Done*>(data));
        GError* error = nullptr;
        gchar* secret = secret_password_lookup_finish(result, &error);
        if (error) return (*done)(app_err(code::KEYRING, take_message(error)));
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
  secret_password_store(
      password_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), password.c_str(), nullptr,
      +[](GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Done> done(static_cast<Done*>(data));
        GError* error = nullptr;
        if (!secret_password_store_finish(result, &error)) return (*done)(app_err(code::KEYRING, take_message(error)));
        (*done)(Status{});
      },
      boxed<Done>(std::move(done)), "service", kService, "account", kAccount, nullptr);
}

void GtkShell::forget_password(std::function<void(Status)> done) {
  using Done = std::function<void(Status)>;
  secret_password_clear(
      password_schema(), nullptr,
      +[](GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Done> done(static_cast<Done*>(data));
        GError* error = nullptr;
        secret_password_clear_finish(result, &error);
        if (error) return (*done)(app_err(code::KEYRING, take_message(error)));
        (*done)(Status{});
      },
      boxed<Done>(std::move(done)), "service", kService, "account", kAccount, nullptr);
}

}  // namespace vistora
