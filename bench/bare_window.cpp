// The window bench's baseline: a bare WebKitGTK window with the app's page
// scheme, bridge, size and background, showing one line of text, so the
// bench can tell what the app itself adds to the platform's cost.
// Usage: bare_window PROBE_SCRIPT DATA_DIR
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>

namespace {

// Static storage matters here: the page handler wraps these bytes without copying them.
constexpr const char* kPage =
    "<!doctype html><html lang=en><meta charset=utf-8><title>bare</title>"
    "<body style='margin:0;background:#111216;color:#e8e9ee;font:13.5px sans-serif'><p>Vistora</p></body></html>";

// Never looks at the request's path, so every app: URL gets the same page.
void on_page_request(WebKitURISchemeRequest* request, gpointer) {
  // The -1 has the length taken from the terminating NUL, and the null destroy function leaves the
  // static text unfreed.
  GInputStream* stream = g_memory_input_stream_new_from_data(kPage, -1, nullptr);
  webkit_uri_scheme_request_finish(request, stream, -1, "text/html");
  // The request holds its own reference to the stream, so only the local one is dropped.
  g_object_unref(stream);
}

// Answers every message with a JavaScript null, whatever it holds, so the page's pending promise
// settles. Returning TRUE tells WebKit the reply is taken care of.
gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer) {
  JSCValue* answer = jsc_value_new_null(jsc_value_get_context(message));
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    g_printerr("usage: bare_window PROBE_SCRIPT DATA_DIR\n");
    return 2;
  }
  gtk_init(&argc, &argv);
  gchar* probe = nullptr;
  if (!g_file_get_contents(argv[1], &probe, nullptr, nullptr)) return 1;

  std::string data = std::string(argv[2]) + "/webview";
  std::string cache = data + "/cache";
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new("base-data-directory", data.c_str(),
                                                                      "base-cache-directory", cache.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  webkit_web_context_register_uri_scheme(context, "app", on_page_request, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "app");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "app");

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "ipc", nullptr);
  // The detail after "::" must equal the handler name registered above, or messages never arrive
  // here.
  g_signal_connect(content, "script-message-with-reply-received::ipc", G_CALLBACK(on_bridge_message), nullptr);
  // Injection at document start runs the probe before any of the page's own content is parsed, and
  // only in the top frame.
  WebKitUserScript* script = webkit_user_script_new(probe, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  g_free(probe);

  // Both properties are construct-only, so they are passed together at creation.
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                            content, nullptr));
  // Title changes are the way results leave the page: each non-empty title becomes one line on
  // stdout, flushed at once so a reader on a pipe need not wait. The unary plus turns the lambda
  // into the plain function pointer G_CALLBACK can cast.
  g_signal_connect(view, "notify::title", G_CALLBACK(+[](WebKitWebView* v, GParamSpec*, gpointer) {
                     if (const char* title = webkit_web_view_get_title(v)) std::printf("%s\n", title);
                     std::fflush(stdout);
                   }),
                   nullptr);
  // Equals the page's #111216 (0x11 = 17, 0x12 = 18, 0x16 = 22), so the colour does not change
  // when the page first paints.
  GdkRGBA background{17 / 255.0, 18 / 255.0, 22 / 255.0, 1};
  webkit_web_view_set_background_color(view, &background);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 820);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  // Asked for before the window is shown; the default size then serves as the unmaximized size.
  gtk_window_maximize(GTK_WINDOW(window));
  gtk_widget_show_all(window);
  // Loaded last, once the scheme, bridge, probe and title handler are in place.
  webkit_web_view_load_uri(view, "app://vistora/index.html");
  // Blocks until the window's destroy signal calls gtk_main_quit.
  gtk_main();
  return 0;
}
