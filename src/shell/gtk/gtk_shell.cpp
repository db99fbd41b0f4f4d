#include "shell/gtk/gtk_shell.hpp"

#include "shell/bridge_message.hpp"
#include "shell/gtk/asset_input_stream.hpp"
#include "shell/gtk/main_thread.hpp"
#include "shell/page_assets.hpp"
#include "shell/shell_ops.hpp"
#include "shell/test_hooks.hpp"

namespace vistora {

GtkShell::GtkShell(ShellOptions options)
    : options_(std::move(options)), page_origin_(options_.context->page_origin()) {}

Expected<std::shared_ptr<Shell>, std::string> make_shell(ShellOptions options) {
  if (!gtk_init_check(nullptr, nullptr)) return unexpected(std::string("cannot open a display"));
  // The page has one dark theme; the lists the webview opens for its selects
  // and the shell's own dialogs follow it.
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
  auto shell = std::make_shared<GtkShell>(std::move(options));
  shell->self = shell;
  return std::shared_ptr<Shell>(shell);
}

bool GtkShell::claim_window() {
  app_ = gtk_application_new(options_.context->config.identifier.c_str(), G_APPLICATION_DEFAULT_FLAGS);
  GError* error = nullptr;
  if (!g_application_register(G_APPLICATION(app_), nullptr, &error)) {
    // Without the session bus nothing can be handed over; the data folder's
    // own lock still keeps a second copy from working on it.
    g_warning("cannot register the application: %s", error->message);
    g_error_free(error);
    return true;
  }
  if (g_application_get_is_remote(G_APPLICATION(app_))) {
    g_application_activate(G_APPLICATION(app_));
    // The activation is sent without waiting for an answer; it must leave
    // before this process does.
    if (GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(app_)))
      g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    return false;
  }
  // Another start of the app lands here: show the window it would have opened.
  g_signal_connect(app_, "activate", G_CALLBACK((+[](GApplication*, gpointer self) {
                     auto* shell = static_cast<GtkShell*>(self);
                     if (shell->window_) gtk_window_present(GTK_WINDOW(shell->window_));
                   })),
                   this);
  return true;
}

void GtkShell::release_window() {
  if (!app_ || g_application_get_is_remote(G_APPLICATION(app_))) return;
  GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(app_));
  if (!bus) return;
  // Given back at once, so the program that replaces this one can claim it.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
      g_variant_new("(s)", options_.context->config.identifier.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
      nullptr, nullptr);
  if (reply) g_variant_unref(reply);
}

void GtkShell::set_icon() {
  const WindowIcon& icon = options_.context->window_icon;
  // The pixels belong to the context, which outlives every window.
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.size, icon.size,
                                               icon.size * 4, nullptr, nullptr);
  gtk_window_set_icon(GTK_WINDOW(window_), pixbuf);
  gtk_window_set_default_icon(pixbuf);  // for the dialogs
  g_object_unref(pixbuf);
}

Expected<void, std::string> GtkShell::open_main_window() {
  auto media = MediaServer::start(options_.media_dir, *options_.context->assets, page_origin_);
  if (!media.ok()) return unexpected(media.error());
  media_ = std::move(*media);
  policy_ = with_media_origin(options_.context->config.csp, media_->origin());

  const MainWindowSettings& w = options_.context->config.main_window;
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (app_) gtk_window_set_application(GTK_WINDOW(window_), app_);
  gtk_window_set_title(GTK_WINDOW(window_), w.title.c_str());
  set_icon();
  gtk_window_set_default_size(GTK_WINDOW(window_), w.width, w.height);
  GdkGeometry hints{};
  hints.min_width = w.min_width;
  hints.min_height = w.min_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints, GDK_HINT_MIN_SIZE);
  if (w.centred) gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);

  char colour[32];
  std::snprintf(colour, sizeof colour, "#%02x%02x%02x", w.background.red, w.background.green, w.background.blue);
  GtkCssProvider* css = gtk_css_provider_new();
  std::string rule = std::string("window { background-color: ") + colour + "; }";
  gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window_), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);

  create_web_view();
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  watch_window_close();
  watch_caret_blink();
  // Closing the window ends the app.
  g_signal_connect(window_, "destroy", G_CALLBACK((+[](GtkWidget*, gpointer self) {
                     auto* shell = static_cast<GtkShell*>(self);
                     shell->window_ = nullptr;
                     shell->view_ = nullptr;
                     gtk_main_quit();
                   })),
                   this);
  if (w.maximized) gtk_window_maximize(GTK_WINDOW(window_));
  gtk_widget_show_all(window_);
  gtk_widget_grab_focus(GTK_WIDGET(view_));
  return {};
}

namespace {

// The window bench's probe: its script at the start of every page; it reports
// through the page's title, which goes to standard output.
void add_probe(WebKitUserContentManager* content, const std::string& file) {
  gchar* text = nullptr;
  if (!g_file_get_contents(file.c_str(), &text, nullptr, nullptr)) {
    g_warning("cannot read the page probe %s", file.c_str());
    return;
  }
  WebKitUserScript* script = webkit_user_script_new(text, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  g_free(text);
}

void print_title(WebKitWebView* view, GParamSpec*, gpointer) {
  if (const char* title = webkit_web_view_get_title(view)) std::printf("%s\n", title);
  std::fflush(stdout);
}

}  // namespace

void GtkShell::create_web_view() {
  const MainWindowSettings& w = options_.context->config.main_window;
  // Storage persists between runs in the application-data folder, so the
  // page's own keys (session, language) survive a restart.
  std::string data = (options_.data_dir / "webview").string();
  std::string cache = (options_.data_dir / "webview" / "cache").string();
  WebKitWebsiteDataManager* data_manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  web_context_ = webkit_web_context_new_with_website_data_manager(data_manager);
  g_object_unref(data_manager);

  const std::string& scheme = options_.context->config.page_scheme;
  webkit_web_context_register_uri_scheme(web_context_, scheme.c_str(), on_page_request, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

  if (options_.automation) {
    webkit_web_context_set_automation_allowed(web_context_, TRUE);
    g_signal_connect(web_context_, "automation-started", G_CALLBACK(on_automation_started), this);
  }

  content_ = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content_, "ipc", nullptr);
  g_signal_connect(content_, "script-message-with-reply-received::ipc", G_CALLBACK(on_bridge_message), this);
  std::string boot = boot_script(media_->base(), media_->bundle_base(), options_.context->config.product.version, "linux");
  WebKitUserScript* script = webkit_user_script_new(boot.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_, script);
  webkit_user_script_unref(script);

  WebKitSettings* settings = webkit_settings_new();
  auto probe = test_page_probe();
  if (probe) add_probe(content_, *probe);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager",
                                       content_, "settings", settings, "is-controlled-by-automation",
                                       static_cast<gboolean>(options_.automation), nullptr));
  g_object_unref(settings);
  if (probe) g_signal_connect(view_, "notify::title", G_CALLBACK(print_title), nullptr);

  GdkRGBA background{w.background.red / 255.0, w.background.green / 255.0, w.background.blue / 255.0,
                     w.background.alpha / 255.0};
  webkit_web_view_set_background_color(view_, &background);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  g_signal_connect(view_, "close", G_CALLBACK((+[](WebKitWebView*, gpointer self) {
                     static_cast<GtkShell*>(self)->close_window();
                   })),
                   this);
  if (!w.zoom_shortcuts) {
    // WebKitGTK binds no zoom keys of its own; this keeps any other path
    // (an accessibility tool, an automation call) from zooming the page.
    g_signal_connect(view_, "notify::zoom-level", G_CALLBACK((+[](WebKitWebView* view, GParamSpec*, gpointer) {
                       if (webkit_web_view_get_zoom_level(view) != 1.0) webkit_web_view_set_zoom_level(view, 1.0);
                     })),
                     nullptr);
  }
  g_signal_connect(view_, "button-press-event", G_CALLBACK((+[](GtkWidget*, GdkEventButton* e, gpointer self) {
                     static_cast<GtkShell*>(self)->last_press_ = {e->button, static_cast<gint>(e->x_root),
                                                                  static_cast<gint>(e->y_root), e->time};
                     return FALSE;
                   })),
                   this);
  // A drag region's press is only good while the button is held.
  g_signal_connect(view_, "button-release-event", G_CALLBACK((+[](GtkWidget*, GdkEventButton*, gpointer self) {
                     static_cast<GtkShell*>(self)->last_press_ = {};
                     return FALSE;
                   })),
                   this);
  if (w.file_drop) watch_file_drops();
}

void GtkShell::serve_page(BridgeHandler handler) {
  handler_ = std::move(handler);
  std::string address = page_origin_ + "/" + options_.context->config.main_window.page;
  webkit_web_view_load_uri(view_, address.c_str());
}

LoopEnd GtkShell::run_loop(std::function<void()> on_exit) {
  gtk_main();
  on_exit();
  if (end_.relaunch) release_window();
  return end_;
}

void GtkShell::emit(std::string_view name, const Json& payload) {
  post_to_main([self = self, script = event_script(name, payload)] {
    auto shell = self.lock();
    if (!shell || !shell->view_) return;
    webkit_web_view_evaluate_javascript(shell->view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                        nullptr);
  });
}

bool GtkShell::is_own_page() const {
  const char* uri = view_ ? webkit_web_view_get_uri(view_) : nullptr;
  std::string prefix = page_origin_ + "/";
  return uri && std::string_view(uri).substr(0, prefix.size()) == prefix;
}

namespace {

// What a page request needs on the worker thread; all of it read-only there.
struct PageJob {
  const AssetTable* assets;
  std::vector<CspDirective> policy;
  std::string path;
};

void finish_page_request(WebKitURISchemeRequest* request, PageAnswer& page) {
  if (!page.found) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // Decompressed as the webview reads it, off the main thread, a piece at a
  // time; the length is not known before.
  GInputStream* stream = asset_input_stream(std::move(*page.body));
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, -1);
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, page.content_type.c_str());
  // The header list replaces what the response knew, its content type too, so
  // that travels in the list as well.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : page_headers(page)) soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

}  // namespace

void GtkShell::on_page_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* shell = static_cast<GtkShell*>(data);
  std::string prefix = shell->page_origin_ + "/";
  std::string_view uri = webkit_uri_scheme_request_get_uri(request);
  if (!uri.starts_with(prefix)) {
    PageAnswer none;
    finish_page_request(request, none);
    return;
  }
  // Finding the entry decompresses its first block, which for the runtime or
  // the model is megabytes: done on GIO's worker threads, answered here.
  GTask* task = g_task_new(nullptr, nullptr, +[](GObject*, GAsyncResult* result, gpointer request) {
    auto* page = static_cast<PageAnswer*>(g_task_propagate_pointer(G_TASK(result), nullptr));
    finish_page_request(WEBKIT_URI_SCHEME_REQUEST(request), *page);
    delete page;
    g_object_unref(request);
  }, g_object_ref(request));
  g_task_set_task_data(task, new PageJob{shell->options_.context->assets, shell->policy_,
                                         webkit_uri_scheme_request_get_path(request)},
                       [](gpointer job) { delete static_cast<PageJob*>(job); });
  g_task_run_in_thread(task, [](GTask* t, gpointer, gpointer data, GCancellable*) {
    const auto* job = static_cast<PageJob*>(data);
    g_task_return_pointer(t, new PageAnswer(serve_page_asset(*job->assets, job->policy, job->path)),
                          [](gpointer page) { delete static_cast<PageAnswer*>(page); });
  });
  g_object_unref(task);
}

gboolean GtkShell::on_bridge_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                     gpointer data) {
  auto* shell = static_cast<GtkShell*>(data);
  // Answered later, on the main loop, whatever thread finishes the work.
  webkit_script_message_reply_ref(reply);
  auto* js = JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)));
  auto answer = [reply, js](Reply r) {
    post_to_main([reply, js, text = bridge_reply_text(r)] {
      JSCValue* value = jsc_value_new_string(js, text.c_str());
      webkit_script_message_reply_return_value(reply, value);
      g_object_unref(value);
      webkit_script_message_reply_unref(reply);
      g_object_unref(js);
    });
  };
  // Only the program's own page may call; no other origin ever loads, but the
  // check keeps it so should navigation rules change.
  if (!shell->is_own_page() || !shell->handler_) {
    answer(Reply::rejected("the bridge answers only the application's own page"));
  } else if (!jsc_value_is_string(message)) {
    answer(Reply::rejected("bridge messages are JSON text"));
  } else {
    char* text = jsc_value_to_string(message);
    shell->handler_(text, answer);
    g_free(text);
  }
  return TRUE;
}

gboolean GtkShell::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer data) {
  auto* shell = static_cast<GtkShell*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // Only the app's own pages; about:blank too would leave the window empty,
  // with nothing to come back from.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri.starts_with(shell->page_origin_ + "/"))
    return FALSE;  // the default: use
  // Everything else stays out of the window. A link the user opens in a new
  // window goes to the system's handler when the opener would take it.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION && webkit_navigation_action_is_user_gesture(action) &&
      opener_allows(uri))
    shell->open_address(uri);
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void GtkShell::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* shell = static_cast<GtkShell*>(data);
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API || shell->pending_reload_) return;
  // The page keeps nothing the back end does not, so loading it again (on the
  // same route) brings the user back where they were.
  auto delay = shell->restarts_.delay_after_crash(PageRestarts::Clock::now());
  g_warning("the page's web process ended (%s); loading the page again in %lld ms",
            reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "out of memory" : "crashed",
            static_cast<long long>(delay.count()));
  shell->pending_reload_ = g_timeout_add(static_cast<guint>(delay.count()), +[](gpointer self) -> gboolean {
    auto* s = static_cast<GtkShell*>(self);
    s->pending_reload_ = 0;
    if (s->view_) webkit_web_view_reload(s->view_);
    return G_SOURCE_REMOVE;
  }, shell);
}

void GtkShell::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "Vistora");
  webkit_application_info_set_version(info, WEBKIT_MAJOR_VERSION, WEBKIT_MINOR_VERSION, WEBKIT_MICRO_VERSION);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  // The session drives the one window there is; it never gets another.
  g_signal_connect(session, "create-web-view", G_CALLBACK((+[](WebKitAutomationSession*, gpointer self) {
                     return static_cast<GtkShell*>(self)->view_;
                   })),
                   data);
}

}  // namespace vistora
