// Closing the window: the page may hold edits the user has not saved, so it
// is asked first. It answers at once, either letting the window close or
// taking the decision to the user and ending the app itself afterwards. A
// page that does not answer (hung, gone, still loading) never keeps the
// window open for longer than the wait below.
#include "shell/gtk/gtk_shell.hpp"

namespace vistora {

namespace {

constexpr guint kPageAnswerMs = 3000;

// True unless the page's close handler says it has taken over.
constexpr const char* kCloseQuestion =
    "(() => { const ask = window.__vistoraCloseRequested;"
    " return typeof ask === 'function' ? ask() !== false : true; })()";

}  // namespace

void GtkShell::watch_window_close() {
  g_signal_connect(window_, "delete-event", G_CALLBACK((+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                     static_cast<GtkShell*>(self)->ask_page_to_close();
                     return TRUE;  // the window stays until the page has had its say
                   })),
                   this);
}

void GtkShell::ask_page_to_close() {
  if (!view_) return close_now();
  if (close_question_) return;  // already asked; its deadline still runs
  close_question_ = g_cancellable_new();
  close_deadline_ = g_timeout_add(kPageAnswerMs, +[](gpointer self) -> gboolean {
    auto* shell = static_cast<GtkShell*>(self);
    shell->close_deadline_ = 0;
    g_warning("the page did not answer the window's close within %u ms; closing", kPageAnswerMs);
    shell->close_now();
    return G_SOURCE_REMOVE;
  }, this);
  webkit_web_view_evaluate_javascript(view_, kCloseQuestion, -1, nullptr, nullptr, close_question_,
                                      on_close_answer, this);
}

void GtkShell::on_close_answer(GObject* view, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    g_error_free(error);
    return;  // given up on: the window is closing already
  }
  auto* shell = static_cast<GtkShell*>(data);
  bool close = true;  // a page that cannot answer has nothing to keep
  if (value) {
    close = jsc_value_to_boolean(value);
    g_object_unref(value);
  }
  if (error) g_error_free(error);
  shell->end_close_question();
  if (close) shell->close_now();
}

void GtkShell::end_close_question() {
  if (close_deadline_) g_source_remove(close_deadline_);
  close_deadline_ = 0;
  if (!close_question_) return;
  g_cancellable_cancel(close_question_);
  g_object_unref(close_question_);
  close_question_ = nullptr;
}

void GtkShell::close_now() {
  end_close_question();
  if (window_) gtk_widget_destroy(window_);  // its "destroy" ends the loop
}

}  // namespace vistora
