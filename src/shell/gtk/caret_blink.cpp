// The page's caret blinks as the desktop's entries do. WebKit takes its blink
// from GtkSettings but never stops it, so the shell stops it after the
// desktop's blink timeout without a key or pointer press (see CaretRest)
// through those settings alone: a blink time too long to ever come round
// leaves the caret as it is and draws nothing more. The page, its fields and
// what reaches them without a press (an input method, assistive tools, the
// test driver) are never touched. ("No blinking" would not do: WebKit then
// redraws a shown caret every frame.)
#include <climits>

#include "shell/gtk/gtk_shell.hpp"

namespace vistora {

void GtkShell::watch_caret_blink() {
  gboolean blinks = FALSE;
  gint timeout_s = 0;
  g_object_get(gtk_settings_get_default(), "gtk-cursor-blink", &blinks, "gtk-cursor-blink-time", &blink_time_ms_,
               "gtk-cursor-blink-timeout", &timeout_s, nullptr);
  if (!blinks) return;  // the desktop's choice: a caret that never blinks
  caret_rest_.emplace(std::chrono::seconds(timeout_s), std::chrono::milliseconds(blink_time_ms_),
                      CaretRest::Clock::now());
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
  if (caret_rest_->on_input(CaretRest::Clock::now()))
    g_object_set(gtk_settings_get_default(), "gtk-cursor-blink-time", blink_time_ms_, nullptr);
  if (!caret_timer_) wait_for_caret_rest();
}

void GtkShell::wait_for_caret_rest() {
  auto wait = caret_rest_->until_rest(CaretRest::Clock::now());
  caret_timer_ = g_timeout_add(static_cast<guint>(wait.count()), +[](gpointer self) -> gboolean {
    auto* shell = static_cast<GtkShell*>(self);
    shell->caret_timer_ = 0;
    if (shell->caret_rest_->rest_if_due(CaretRest::Clock::now()))
      g_object_set(gtk_settings_get_default(), "gtk-cursor-blink-time", INT_MAX, nullptr);
    else if (!shell->caret_rest_->resting())
      shell->wait_for_caret_rest();
    return G_SOURCE_REMOVE;
  }, this);
}

}  // namespace vistora
