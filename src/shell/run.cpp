/*
 * Starts the application, serves its page and ends or replaces the process. The order carries the
 * logic: configuration, data folder, shell, claim on the window, setup, window, then the page with
 * its bridge handler, and last the event loop. Each step uses what the earlier ones made, and a
 * failure on the way goes through fatal, which exits with code 1. After the loop the process
 * either executes the program again or exits with the loop's code.
 */
#include "shell/run.hpp"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "app/dispatcher.hpp"
#include "app/setup.hpp"
#include "commands/registry.hpp"
#include "core/paths.hpp"
#include "shell/bridge_message.hpp"
#include "shell/shell.hpp"
#include "shell/shell_ops.hpp"
#include "shell/test_hooks.hpp"

namespace vistora {

namespace {

// _exit runs no static destructors or exit handlers, so threads still working don't see globals
// torn down; the streams must therefore be flushed by hand.
[[noreturn]] void end_process(int code) {
  std::cout.flush();
  std::cerr.flush();
  // Running commands and queue runners are not awaited: active generation
  // tasks resume at the next start.
  _exit(code);
}

[[noreturn]] void fatal(const std::string& message) {
  std::cerr << message << std::endl;
  end_process(1);
}

// The thread writes its result into `job` on this function's stack, so the join must come before
// any read of it or return. 8u << 20 is 8,388,608 bytes.
std::shared_ptr<const AppContext> build_context_on_big_stack() {
  struct Job {
    std::shared_ptr<const AppContext> context;
  } job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8u << 20);
  pthread_t thread;
  int rc = pthread_create(
      &thread, &attr,
      [](void* p) -> void* {
        static_cast<Job*>(p)->context = std::make_shared<const AppContext>(build_app_context(embedded_assets()));
        return nullptr;
      },
      &job);
  // The attributes matter only while the thread is created, so they can go before the join.
  pthread_attr_destroy(&attr);
  if (rc != 0) fatal("unable to create thread with 8MiB stack");
  pthread_join(thread, nullptr);
  if (!job.context) fatal("error while creating the built-in configuration");
  return job.context;
}

// Hooks are registered in a copy, which leaves the shared table from all_commands unchanged.
std::shared_ptr<const CommandTable> command_table() {
  if (!test_hooks_enabled()) return all_commands();
  auto table = std::make_shared<CommandTable>(*all_commands());
  register_test_hooks(*table);
  return table;
}

}  // namespace

void run(const RunOptions& options) {
  auto context = build_context_on_big_stack();
  const std::string setup_failed = "error while running the application: setup failed: ";

  auto data_dir = app_data_dir();
  if (!data_dir.ok()) fatal(setup_failed + data_dir.error().detail);

  auto shell = make_shell({context, *data_dir, *data_dir / "media", options.automation});
  if (!shell.ok()) fatal("error while running the application: " + shell.error());
  // Claimed before setup runs, so a second start leaves with code 0 without setting up the data
  // folder again.
  if (!(*shell)->claim_window()) {
    std::cerr << "Vistora is already open; its window was brought to the front" << std::endl;
    end_process(0);
  }

  // On the main thread before the window opens, so no call can overtake setup
  // and a start that cannot have the data folder shows no window at all.
  SetupOptions setup_options;
  setup_options.data_dir = *data_dir;
  // The shell doubles as the event sink, which is why it must exist before setup.
  setup_options.events = *shell;
  auto app = setup(std::move(setup_options));
  if (!app.ok()) fatal(setup_failed + app.error());

  auto opened = (*shell)->open_main_window();
  if (!opened.ok()) fatal(setup_failed + opened.error());

  auto dispatcher = std::make_shared<Dispatcher>(*app, command_table());
  // The program's own path, taken before an update can swap its folder, is what
  // a relaunch starts.
  auto exe_dir = executable_dir();
  if (!exe_dir.ok()) fatal(setup_failed + exe_dir.error().detail);
  const std::string program_name = "vistora";
  UpdaterSettings update_settings = context->config.updater;
  if (auto endpoint = test_update_endpoint()) update_settings.endpoint = *endpoint;
  auto updater = std::make_shared<Updater>(UpdaterOptions{
      .settings = update_settings,
      .current_version = context->config.product.version,
      .target = "linux",
      .arch = updater_arch(),
      .install_dir = *exe_dir,
      .program_name = program_name,
      .data_dir = *data_dir,
  });
  auto ops = std::make_shared<ShellOps>((*shell)->desktop(), context->config.product, updater);
  (*shell)->serve_page([dispatcher, ops](const std::string& message, std::function<void(Reply)> answer) {
    // The captured shared pointers keep the dispatcher and operations alive as long as the shell
    // holds this handler. Each message takes one of three ways: rejected as malformed, handed to a
    // shell operation, or dispatched as a command, where false means the name is unknown and the
    // rejection is sent here.
    auto request = parse_bridge_request(message);
    if (!request.ok()) return answer(Reply::rejected(request.error()));
    if (request->kind == BridgeRequest::Kind::Shell) return ops->call(request->name, request->args, answer);
    if (!dispatcher->dispatch(request->name, request->args, answer))
      answer(Reply::rejected(command_not_found(request->name)));
  });

  LoopEnd end = (*shell)->run_loop([app = *app] { on_exit(app.get()); });
  if (end.relaunch) {
    // execv wants a null-terminated array of mutable pointers; they point into `options.argv`,
    // which outlives the call.
    std::vector<char*> argv;
    for (const auto& a : options.argv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv((*exe_dir / program_name).c_str(), argv.data());
    // Reached only when execv fails, as success replaces the process image.
    fatal("relaunch failed");
  }
  end_process(end.exit_code);
}

}  // namespace vistora
