// Native file choosers and message boxes of the GTK shell. Each is modal to the
// window and answers through its callback when the user closes it.
#include <filesystem>

#include "shell/gtk/gtk_shell.hpp"

namespace vistora {

namespace {

// Each entry point builds a dialog, shows it and returns without waiting; the answer comes later
// from the main loop. The callback is moved into a heap-allocated Pending whose pointer travels as
// the signal's user data, and the response handler calls it, deletes it and then lets go of the
// dialog. The choosers share one setup and one response path, with an adapter where a single path
// is wanted; the message boxes share another.
template <class Done>
struct Pending {
  Done done;
};

// The chooser comes back unshown with the caller holding its reference, which run_chooser's
// response handler drops.
GtkFileChooserNative* file_chooser(GtkWidget* window, GtkFileChooserAction action, const FileDialogRequest& r) {
  // No button labels of our own: GTK's defaults come in the desktop's language.
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(r.title.empty() ? nullptr : r.title.c_str(),
                                                              window ? GTK_WINDOW(window) : nullptr, action, nullptr,
                                                              nullptr);
  GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser);
  gtk_file_chooser_set_select_multiple(fc, r.multiple);
  // GTK 3 leaves this off by default, and an existing file's name could then be accepted without a
  // question.
  if (action == GTK_FILE_CHOOSER_ACTION_SAVE) gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
  for (const auto& f : r.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    // Extensions are expected without their dot: "png" becomes "*.png", but ".png" would become
    // "*..png".
    for (const auto& ext : f.extensions) gtk_file_filter_add_pattern(filter, ("*." + ext).c_str());
    gtk_file_chooser_add_filter(fc, filter);  // takes the filter
  }
  if (!r.default_path.empty()) {
    std::filesystem::path p(r.default_path);
    std::error_code ec;
    // With the error_code overload, a path that is missing or cannot be examined counts as no
    // directory instead of throwing.
    if (std::filesystem::is_directory(p, ec)) {
      gtk_file_chooser_set_current_folder(fc, p.c_str());
    } else {
      // "/home/u/report.txt" opens /home/u and, when saving, suggests "report.txt". A bare
      // "report.txt" has no parent, so the starting folder is left to GTK.
      if (p.has_parent_path()) gtk_file_chooser_set_current_folder(fc, p.parent_path().c_str());
      if (action == GTK_FILE_CHOOSER_ACTION_SAVE) gtk_file_chooser_set_current_name(fc, p.filename().c_str());
    }
  }
  return chooser;
}

// Shows `chooser` and hands the chosen paths to `done` (empty when cancelled).
void run_chooser(GtkFileChooserNative* chooser, std::function<void(std::vector<std::string>)> done) {
  auto* pending = new Pending<std::function<void(std::vector<std::string>)>>{std::move(done)};
  // The unary plus turns the captureless lambda into a plain function pointer, so all its state
  // has to come through `data`.
  g_signal_connect(chooser, "response", G_CALLBACK((+[](GtkNativeDialog* dialog, gint response, gpointer data) {
                     auto* p = static_cast<Pending<std::function<void(std::vector<std::string>)>>*>(data);
                     std::vector<std::string> paths;
                     if (response == GTK_RESPONSE_ACCEPT) {
                       GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
                       // emplace_back copies each name, so the list and its strings can be freed
                       // before the callback runs.
                       for (GSList* f = files; f; f = f->next) paths.emplace_back(static_cast<char*>(f->data));
                       g_slist_free_full(files, g_free);
                     }
                     p->done(std::move(paths));
                     delete p;
                     // Drops the reference from creation; GTK does not own a native chooser as it
                     // does a toplevel window.
                     g_object_unref(dialog);
                   })),
                   pending);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

// Adapts a one-path callback to run_chooser's list: {"/a"} becomes "/a", and the empty list of a
// cancelled dialog becomes nullopt.
std::function<void(std::vector<std::string>)> first_path(std::function<void(std::optional<std::string>)> done) {
  return [done = std::move(done)](std::vector<std::string> paths) {
    done(paths.empty() ? std::nullopt : std::optional<std::string>(paths.front()));
  };
}

// The match is exact, so an empty or unknown kind, or "Error" with a capital, shows as
// information.
GtkMessageType message_type(const std::string& kind) {
  if (kind == "warning") return GTK_MESSAGE_WARNING;
  if (kind == "error") return GTK_MESSAGE_ERROR;
  return GTK_MESSAGE_INFO;
}

// Shows a message box with an OK button and, for a question, a Cancel one; `done`
// learns whether OK was chosen.
void run_message(GtkWidget* window, const MessageRequest& r, bool question, std::function<void(bool)> done) {
  // The text goes in through "%s" so that a percent sign in it is shown and not read as a format.
  GtkWidget* dialog = gtk_message_dialog_new(window ? GTK_WINDOW(window) : nullptr, GTK_DIALOG_MODAL,
                                             question ? GTK_MESSAGE_QUESTION : message_type(r.kind), GTK_BUTTONS_NONE,
                                             "%s", r.message.c_str());
  if (!r.title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), r.title.c_str());
  if (question)
    gtk_dialog_add_button(GTK_DIALOG(dialog), r.cancel_label.empty() ? "_Cancel" : r.cancel_label.c_str(),
                          GTK_RESPONSE_CANCEL);
  // An underscore in a label marks the access key, in the request's own labels too.
  gtk_dialog_add_button(GTK_DIALOG(dialog), r.ok_label.empty() ? "_OK" : r.ok_label.c_str(), GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  auto* pending = new Pending<std::function<void(bool)>>{std::move(done)};
  g_signal_connect(dialog, "response", G_CALLBACK((+[](GtkDialog* d, gint response, gpointer data) {
                     auto* p = static_cast<Pending<std::function<void(bool)>>*>(data);
                     // Escape or the window's close button gives a different response, so both
                     // count as a refusal.
                     p->done(response == GTK_RESPONSE_OK);
                     delete p;
                     gtk_widget_destroy(GTK_WIDGET(d));
                   })),
                   pending);
  gtk_widget_show(dialog);
}

}  // namespace

void GtkShell::choose_files(const FileDialogRequest& request, std::function<void(std::vector<std::string>)> done) {
  run_chooser(file_chooser(window_, GTK_FILE_CHOOSER_ACTION_OPEN, request), std::move(done));
}

void GtkShell::choose_save_path(const FileDialogRequest& request, std::function<void(std::optional<std::string>)> done) {
  run_chooser(file_chooser(window_, GTK_FILE_CHOOSER_ACTION_SAVE, request), first_path(std::move(done)));
}

void GtkShell::choose_folder(const FileDialogRequest& request, std::function<void(std::optional<std::string>)> done) {
  run_chooser(file_chooser(window_, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, request), first_path(std::move(done)));
}

void GtkShell::show_message(const MessageRequest& request, std::function<void()> done) {
  run_message(window_, request, false, [done = std::move(done)](bool) { done(); });
}

// The question icon is used whatever `request.kind` says.
void GtkShell::ask_confirm(const MessageRequest& request, std::function<void(bool)> done) {
  run_message(window_, request, true, std::move(done));
}

}  // namespace vistora
