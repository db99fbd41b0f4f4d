// The opener, folders, window and process operations of the GTK shell.
#include "shell/gtk/gtk_shell.hpp"
#include "shell/test_hooks.hpp"

namespace vistora {

namespace {

Status launch_default(const std::string& uri) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return {};
  // Copied before g_error_free, because the error owns its message.
  std::string text = error->message;
  g_error_free(error);
  return app_err_io(text);
}

}  // namespace

// Uses the desktop's default handler unless a test launcher is set. That program gets the address
// as a single argument, with no shell in between, and success means it was started, not that it
// finished.
Status GtkShell::open_address(const std::string& address) {
  auto launcher = test_url_launcher();
  if (!launcher) return launch_default(address);
  const char* argv[] = {launcher->c_str(), address.c_str(), nullptr};
  GError* error = nullptr;
  if (g_spawn_async(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, &error))
    return {};
  std::string text = error->message;
  g_error_free(error);
  return app_err_io(text);
}

// Asks the file manager over the session bus to select the file, and opens the parent folder
// instead when there is no bus or the call fails. The call is asynchronous, so success is answered
// before the file manager replies.
Status GtkShell::reveal_in_folder(const std::filesystem::path& file) {
  std::error_code ec;
  // With `ec` a failed lookup does not throw; it counts as a missing file.
  if (!std::filesystem::exists(file, ec)) return app_err_io("no such file: " + file.string());
  auto uri_of = [](const std::filesystem::path& p) {
    GFile* f = g_file_new_for_path(p.c_str());
    char* uri = g_file_get_uri(f);
    std::string out = uri;
    g_free(uri);
    g_object_unref(f);
    return out;
  };
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  std::string folder = uri_of(std::filesystem::absolute(file).parent_path());
  if (!bus) return launch_default(folder);

  // The file manager selects the file in its folder; without one on the bus,
  // the folder opens in whatever handles folders.
  GVariantBuilder uris;
  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&uris, "s", uri_of(std::filesystem::absolute(file)).c_str());
  g_dbus_connection_call(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
      "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        // This method has returned by the time the reply arrives, so the callback owns a heap copy
        // of the folder's address and deletes it on both paths.
        auto* folder = static_cast<std::string*>(data);
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
        if (reply) g_variant_unref(reply);
        else launch_default(*folder);
        delete folder;
      },
      new std::string(folder));
  // Gives up this method's reference; the pending call holds its own.
  g_object_unref(bus);
  return {};
}

std::optional<std::filesystem::path> GtkShell::download_dir() {
  if (const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) return std::filesystem::path(dir);
  // With no download folder configured, falls back to "Downloads" in the home folder, without
  // checking that it exists.
  const char* home = g_get_home_dir();
  if (!home || !*home) return std::nullopt;
  return std::filesystem::path(home) / "Downloads";
}

void GtkShell::start_dragging() {
  // The window manager continues the drag from an actual press, so it needs that press's button,
  // root position and time; button 0 means there is none to continue.
  if (!window_ || last_press_.button == 0) return;
  gtk_window_begin_move_drag(GTK_WINDOW(window_), static_cast<gint>(last_press_.button), last_press_.x_root,
                             last_press_.y_root, last_press_.time);
}

void GtkShell::minimize() {
  if (window_) gtk_window_iconify(GTK_WINDOW(window_));
}

void GtkShell::toggle_maximize() {
  if (!window_) return;
  if (gtk_window_is_maximized(GTK_WINDOW(window_))) gtk_window_unmaximize(GTK_WINDOW(window_));
  else gtk_window_maximize(GTK_WINDOW(window_));
}

void GtkShell::close_window() {
  if (window_) gtk_window_close(GTK_WINDOW(window_));
}

void GtkShell::exit(int code) {
  // Stored first, since gtk_main_quit does not end the process but makes the main loop return.
  end_.exit_code = code;
  gtk_main_quit();
}

void GtkShell::relaunch() {
  // Records the wish and leaves the loop as exit does; no new process is started here.
  end_.relaunch = true;
  gtk_main_quit();
}

}  // namespace vistora
