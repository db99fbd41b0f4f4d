#pragma once
// Runs work on the GTK main loop from any thread.
#include <glib.h>

#include <functional>

namespace vistora {

// Always queued, even from the main thread, so work runs in the order posted.
inline void post_to_main(std::function<void()> work) {
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(work)), [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
  g_source_attach(source, nullptr);
  g_source_unref(source);
}

}  // namespace vistora
