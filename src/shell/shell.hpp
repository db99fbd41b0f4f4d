#pragma once
// The desktop shell behind one small interface, so another platform's webview
// plugs in beside src/shell/gtk without touching the rest of the program: the
// window "main" showing the embedded page, the bridge from the page, events to
// it, the loopback media server, and the desktop facilities the page may use.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/command_table.hpp"
#include "app/events.hpp"
#include "core/result.hpp"
#include "shell/app_context.hpp"

namespace vistora {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot
};

struct FileDialogRequest {
  std::string title;
  std::string default_path;  // a folder, or a file to preselect
  std::vector<FileFilter> filters;
  bool multiple = false;
};

struct MessageRequest {
  std::string message;
  std::string title;
  std::string kind = "info";  // "info", "warning" or "error"
  std::string ok_label, cancel_label;  // empty: the toolkit's own
};

// What the page may ask of the desktop. Called on the main thread; callbacks
// run on the main thread, once.
class Desktop {
 public:
  virtual ~Desktop() = default;

  // Each answers the chosen paths, none when the user cancels.
  virtual void choose_files(const FileDialogRequest& request, std::function<void(std::vector<std::string>)> done) = 0;
  virtual void choose_save_path(const FileDialogRequest& request, std::function<void(std::optional<std::string>)> done) = 0;
  virtual void choose_folder(const FileDialogRequest& request, std::function<void(std::optional<std::string>)> done) = 0;
  virtual void show_message(const MessageRequest& request, std::function<void()> done) = 0;
  virtual void ask_confirm(const MessageRequest& request, std::function<void(bool)> done) = 0;

  // Hands an address, already checked by the caller, to the system's default handler.
  virtual Status open_address(const std::string& address) = 0;
  // Shows the file selected in the file manager, or its folder where none can select.
  virtual Status reveal_in_folder(const std::filesystem::path& file) = 0;
  // Where the user's downloads go (the folder may not exist yet); none when unknown.
  virtual std::optional<std::filesystem::path> download_dir() = 0;

  virtual void start_dragging() = 0;
  virtual void minimize() = 0;
  virtual void toggle_maximize() = 0;
  virtual void close_window() = 0;
  virtual void exit(int code) = 0;
  virtual void relaunch() = 0;

  // The sign-in screen's remembered password, kept in the system's secret store.
  virtual void remembered_password(std::function<void(Result<std::optional<std::string>>)> done) = 0;
  virtual void remember_password(const std::string& password, std::function<void(Status)> done) = 0;
  virtual void forget_password(std::function<void(Status)> done) = 0;
};

// One bridge message from the page, answered once through `answer`, from any thread.
using BridgeHandler = std::function<void(const std::string& message, std::function<void(Reply)> answer)>;

struct ShellOptions {
  std::shared_ptr<const AppContext> context;
  std::filesystem::path data_dir;   // the webview keeps its storage below it
  std::filesystem::path media_dir;  // all the media server may answer from
  bool automation = false;          // let a WebDriver session drive the window
};

struct LoopEnd {
  int exit_code = 0;
  bool relaunch = false;
};

// Events `emit`ted from any thread reach the page in the order they were sent.
class Shell : public EventSink {
 public:
  // Makes this process the one that shows the app's window in the desktop
  // session. False when another process shows it already: that one is asked to
  // bring its window to the front, and this process should end without
  // opening one. Where the desktop offers no way to tell, answers true.
  virtual bool claim_window() = 0;
  // Creates and shows the window "main" and starts the media server; the page
  // is not loaded yet. Fails with a text.
  virtual Expected<void, std::string> open_main_window() = 0;
  // Loads the page; its bridge messages go to `handler` from then on.
  virtual void serve_page(BridgeHandler handler) = 0;
  virtual Desktop& desktop() = 0;
  // Runs the event loop until the app ends; `on_exit` runs when it does, on
  // the main thread, before the caller gets control back.
  virtual LoopEnd run_loop(std::function<void()> on_exit) = 0;
};

// The platform's shell; fails when its toolkit cannot start (no display).
Expected<std::shared_ptr<Shell>, std::string> make_shell(ShellOptions options);

}  // namespace vistora
