#pragma once
// The shell on GTK 3 and WebKitGTK 4.1: the one window holding one web view,
// the page served from memory under its own origin, the bridge as a script
// message handler with replies, events by evaluated script, and the desktop
// facilities. The only code of the program that includes GTK or WebKit.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>

#include "shell/caret_rest.hpp"
#include "shell/gtk/media_server.hpp"
#include "shell/page_restarts.hpp"
#include "shell/shell.hpp"

namespace vistora {

class GtkShell final : public Shell, public Desktop {
 public:
  explicit GtkShell(ShellOptions options);

  // Shell
  bool claim_window() override;
  Expected<void, std::string> open_main_window() override;
  void serve_page(BridgeHandler handler) override;
  Desktop& desktop() override { return *this; }
  LoopEnd run_loop(std::function<void()> on_exit) override;
  void emit(std::string_view name, const Json& payload) override;

  // Desktop (dialogs.cpp, desktop_actions.cpp, password_entry.cpp)
  void choose_files(const FileDialogRequest& request, std::function<void(std::vector<std::string>)> done) override;
  void choose_save_path(const FileDialogRequest& request, std::function<void(std::optional<std::string>)> done) override;
  void choose_folder(const FileDialogRequest& request, std::function<void(std::optional<std::string>)> done) override;
  void show_message(const MessageRequest& request, std::function<void()> done) override;
  void ask_confirm(const MessageRequest& request, std::function<void(bool)> done) override;
  Status open_address(const std::string& address) override;
  Status reveal_in_folder(const std::filesystem::path& file) override;
  std::optional<std::filesystem::path> download_dir() override;
  void start_dragging() override;
  void minimize() override;
  void toggle_maximize() override;
  void close_window() override;
  void exit(int code) override;
  void relaunch() override;
  void remembered_password(std::function<void(Result<std::optional<std::string>>)> done) override;
  void remember_password(const std::string& password, std::function<void(Status)> done) override;
  void forget_password(std::function<void(Status)> done) override;

  std::weak_ptr<GtkShell> self;  // set by make_shell; events hold only this

 private:
  struct Press {
    guint button = 0;
    gint x_root = 0, y_root = 0;
    guint32 time = GDK_CURRENT_TIME;
  };

  void create_web_view();
  void set_icon();
  void release_window();
  void watch_file_drops();  // file_drop.cpp
  // caret_blink.cpp
  void watch_caret_blink();
  void caret_input();
  void wait_for_caret_rest();
  // window_close.cpp
  void watch_window_close();
  void ask_page_to_close();
  void end_close_question();
  void close_now();
  static void on_close_answer(GObject* view, GAsyncResult* result, gpointer self);
  bool is_own_page() const;

  static void on_page_request(WebKitURISchemeRequest* request, gpointer self);
  static gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                    gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self);

  ShellOptions options_;
  GtkApplication* app_ = nullptr;  // holds the app id on the session bus while this window is the one
  std::string page_origin_;
  std::vector<CspDirective> policy_;  // with the media server's origin filled in
  std::unique_ptr<MediaServer> media_;
  BridgeHandler handler_;
  GtkWidget* window_ = nullptr;
  WebKitWebContext* web_context_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  WebKitWebView* view_ = nullptr;
  Press last_press_;  // the press a page's drag region answers with start_dragging
  bool drag_announced_ = false;
  std::pair<gint, gint> drop_point_;
  LoopEnd end_;
  PageRestarts restarts_;
  guint pending_reload_ = 0;  // the timer of a delayed reload, 0 when none
  GCancellable* close_question_ = nullptr;  // the page's answer to a close being awaited, null when none
  guint close_deadline_ = 0;                // the timer that stops waiting for it, 0 when none
  std::optional<CaretRest> caret_rest_;     // none when the desktop's caret never blinks
  gint blink_time_ms_ = 0;                  // the desktop's blink, given back when the caret blinks again
  guint caret_timer_ = 0;                   // the wait until the caret rests, 0 when none
};

}  // namespace vistora
