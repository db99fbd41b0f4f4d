// The page's caret blinks as the desktop's entries do. WebKit takes its blink
// from GtkSettings but never stops it, so the shell stops it after the
// desktop's blink timeout without a key or pointer press (see CaretRest).
// Resting is a blink time too long to ever come round: "no blinking" would
// keep the web process redrawing the caret every frame.
#include <climits>

#include "shell/gtk/gtk_shell.hpp"

namespace vistora {

namespace {

// A caret stops in whichever state it was in, shown or not. A field made
// read-only for two frames loses its caret and gets it back shown, keeping
// its focus, its selection and its events. It is marked while so, so that a
// key pressed within those frames finds it writable again (kWakeCaret).
constexpr const char* kShowCaret =
    "(() => { const el = document.activeElement;"
    " if (!el || !('readOnly' in el) || el.readOnly) return;"
    " el.readOnly = true; el.dataset.caretRest = '';"
    " requestAnimationFrame(() => requestAnimationFrame(() => {"
    " if ('caretRest' in el.dataset) { el.readOnly = false; delete el.dataset.caretRest; } })); })()";

// Sent ahead of the press that wakes the caret: the web process runs it
// before it takes the key.
constexpr const char* kWakeCaret =
    "document.querySelectorAll('[data-caret-rest]').forEach((el) => {"
    " el.readOnly = false; delete el.dataset.caretRest; })";

}  // namespace

void GtkShell::watch_caret_blink() {
  gboolean blinks = FALSE;
  gint timeout_s = 0;
  g_object_get(gtk_settings_get_default(), "gtk-cursor-blink", &blinks, "gtk-cursor-blink-time", &blink_time_ms_,
               "gtk-cursor-blink-timeout", &timeout_s, nullptr);
  if (!blinks) return;  // the desktop's choice: a caret that never blinks
  caret_rest_.emplace(std::chrono::seconds(timeout_s), CaretRest::Clock::now());
  auto pressed = +[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
    static_cast<GtkShell*>(self)->caret_input();
    return FALSE;
  };
  g_signal_connect(view_, "key-press-event", G_CALLBACK(pressed), this);
  g_signal_connect(view_, "button-press-event", G_CALLBACK(pressed), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(pressed), this);
  wait_for_caret_rest();
}

void GtkShell::caret_input() {
  if (caret_rest_->on_input(CaretRest::Clock::now())) {
    if (view_) webkit_web_view_evaluate_javascript(view_, kWakeCaret, -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    g_object_set(gtk_settings_get_default(), "gtk-cursor-blink-time", blink_time_ms_, nullptr);
  }
  if (!caret_timer_) wait_for_caret_rest();
}

void GtkShell::wait_for_caret_rest() {
  auto wait = caret_rest_->until_rest(CaretRest::Clock::now());
  caret_timer_ = g_timeout_add(static_cast<guint>(wait.count()), +[](gpointer self) -> gboolean {
    auto* shell = static_cast<GtkShell*>(self);
    shell->caret_timer_ = 0;
    if (shell->caret_rest_->rest_if_due(CaretRest::Clock::now())) {
      // The new blink time reaches the web process before the script does.
      g_object_set(gtk_settings_get_default(), "gtk-cursor-blink-time", INT_MAX, nullptr);
      if (shell->view_)
        webkit_web_view_evaluate_javascript(shell->view_, kShowCaret, -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    } else if (!shell->caret_rest_->resting()) {
      shell->wait_for_caret_rest();
    }
    return G_SOURCE_REMOVE;
  }, this);
}

}  // namespace vistora
