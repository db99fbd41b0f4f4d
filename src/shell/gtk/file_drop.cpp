// Files dragged onto the window from outside reach the page as events with
// their paths ("file_drag" with phase "enter"/"leave", then "file_drop" with
// {paths, x, y}), never as a browser drop. Drags inside the page (its own
// drag and drop) stay with WebKit.
#include "shell/gtk/gtk_shell.hpp"

namespace vistora {

namespace {

// Tells outside file drags from the page's own, and turns GTK's drag signals into page events.
// Motion announces the drag once, a drop stores its point and asks for the data, and the data's
// arrival sends the paths with that point. The handlers share drag_announced_ and drop_point_ on
// the shell, and each begins with the same test, so other drags pass through untouched.
bool offers_files(GdkDragContext* drag) {
  if (gtk_drag_get_source_widget(drag)) return false;  // a drag that started in the page
  GdkAtom uri_list = gdk_atom_intern_static_string("text/uri-list");
  for (GList* t = gdk_drag_context_list_targets(drag); t; t = t->next)
    if (GDK_POINTER_TO_ATOM(t->data) == uri_list) return true;
  return false;
}

Json phase(const char* name) {
  Json payload = Json::object();
  payload["phase"] = name;
  return payload;
}

}  // namespace

// Needs view_ to exist already, as the handlers are connected to it.
void GtkShell::watch_file_drops() {
  // Connected before WebKit's own handlers run; answering TRUE keeps the drag from it.
  g_signal_connect(view_, "drag-motion",
                   G_CALLBACK((+[](GtkWidget*, GdkDragContext* drag, gint, gint, guint time, gpointer self) -> gboolean {
                     if (!offers_files(drag)) return FALSE;
                     auto* shell = static_cast<GtkShell*>(self);
                     // Motion repeats as the pointer moves; the flag keeps it to one "enter" until
                     // a leave or a drop clears it.
                     if (!shell->drag_announced_) {
                       shell->drag_announced_ = true;
                       shell->emit("file_drag", phase("enter"));
                     }
                     // Tells the source that a copy would be accepted here; a handler that returns
                     // TRUE has to give this status itself.
                     gdk_drag_status(drag, GDK_ACTION_COPY, time);
                     return TRUE;
                   })),
                   this);
  g_signal_connect(view_, "drag-leave", G_CALLBACK((+[](GtkWidget*, GdkDragContext* drag, guint, gpointer self) {
                     auto* shell = static_cast<GtkShell*>(self);
                     if (!offers_files(drag) || !shell->drag_announced_) return;
                     shell->drag_announced_ = false;
                     shell->emit("file_drag", phase("leave"));
                     // This signal has no return value to claim it with, so WebKit's handler is
                     // held off by stopping the emission.
                     g_signal_stop_emission_by_name(shell->view_, "drag-leave");
                   })),
                   this);
  g_signal_connect(view_, "drag-drop",
                   G_CALLBACK((+[](GtkWidget* widget, GdkDragContext* drag, gint x, gint y, guint time, gpointer self) -> gboolean {
                     if (!offers_files(drag)) return FALSE;
                     auto* shell = static_cast<GtkShell*>(self);
                     // Kept because the data arrives in a later signal, after this handler has
                     // returned.
                     shell->drop_point_ = {x, y};
                     gtk_drag_get_data(widget, drag, gdk_atom_intern_static_string("text/uri-list"), time);
                     return TRUE;
                   })),
                   this);
  g_signal_connect(view_, "drag-data-received",
                   G_CALLBACK((+[](GtkWidget*, GdkDragContext* drag, gint, gint, GtkSelectionData* data, guint,
                                  guint time, gpointer self) {
                     if (!offers_files(drag)) return;
                     auto* shell = static_cast<GtkShell*>(self);
                     Json paths = Json::array();
                     gchar** uris = gtk_selection_data_get_uris(data);
                     // `uris` is null when the data holds no URI list, and the loop then does
                     // nothing.
                     for (gchar** u = uris; u && *u; ++u) {
                       if (gchar* path = g_filename_from_uri(*u, nullptr, nullptr)) {
                         paths.push_back(path);
                         g_free(path);
                       }
                     }
                     g_strfreev(uris);
                     // Ends the drag even when no path was found, then reported as failed. The
                     // FALSE tells the source not to delete its files.
                     gtk_drag_finish(drag, !paths.empty(), FALSE, time);
                     g_signal_stop_emission_by_name(shell->view_, "drag-data-received");
                     shell->drag_announced_ = false;
                     Json payload = Json::object();
                     payload["paths"] = paths;
                     payload["x"] = shell->drop_point_.first;
                     payload["y"] = shell->drop_point_.second;
                     // Sent with an empty list too, so the page can get a drop without paths.
                     shell->emit("file_drop", payload);
                   })),
                   this);
}

}  // namespace vistora
