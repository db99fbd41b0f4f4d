// vistora-call: runs one command through the application's own dispatcher,
// headless, against the same data folder. A tool for tests and checks.
//
//   vistora-call [--events] [--wait SECONDS] COMMAND [ARGS_JSON]
//
// Only with --wait does it work on generation tasks: it resumes those left
// active, runs what the command enqueues and waits up to SECONDS for the queue
// to empty. Without it a command that queues work leaves the task 'queued' for
// the next process that runs the queue. Either way it ends at a safe point.
//
// Exit codes: 0 answered, 1 AppError, 2 rejected, 3 setup failed (also when
// another process owns the data folder: nothing is changed then).
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <thread>
#include <string>

#include "app/dispatcher.hpp"
#include "app/setup.hpp"
#include "commands/registry.hpp"
#include "queue/task_queue.hpp"

namespace {

using namespace vistora;

class StderrEvents final : public EventSink {
 public:
  explicit StderrEvents(bool enabled) : enabled_(enabled) {}
  void emit(std::string_view name, const Json& payload) override {
    if (!enabled_) return;
    Json line = Json::object();
    line["event"] = std::string(name);
    line["payload"] = payload;
    std::lock_guard lock(mu_);
    std::cerr << json_dump(line) << std::endl;
  }

 private:
  bool enabled_;
  std::mutex mu_;
};

int usage() {
  std::cerr << "usage: vistora-call [--events] [--wait SECONDS] COMMAND [ARGS_JSON]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool events = false;
  double wait_s = 0;
  int i = 1;
  for (; i < argc && argv[i][0] == '-' && argv[i][1] == '-'; ++i) {
    std::string flag = argv[i];
    if (flag == "--events") events = true;
    else if (flag == "--wait" && i + 1 < argc) wait_s = std::atof(argv[++i]);
    else return usage();
  }
  if (i >= argc) return usage();
  std::string command = argv[i++];
  Json args = Json::object();
  if (i < argc) {
    auto parsed = json_read(argv[i]);
    if (!parsed.ok()) {
      std::cout << "arguments are not JSON: " << parsed.error() << std::endl;
      return 2;
    }
    args = std::move(parsed).value();
  }

  auto app = setup({.events = std::make_shared<StderrEvents>(events), .run_queue = wait_s > 0});
  if (!app.ok()) {
    std::cerr << "error while running the application: setup failed: " << app.error() << std::endl;
    return 3;
  }
  Dispatcher dispatcher(*app, all_commands());
  Reply reply = dispatcher.call(command, args);
  std::cout << (reply.kind == Reply::Kind::Rejected ? reply.value.get<std::string>() : json_dump(reply.value))
            << std::endl;
  int code = reply.kind == Reply::Kind::Value ? 0 : reply.kind == Reply::Kind::Error ? 1 : 2;

  if (wait_s > 0) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(wait_s);
    while (std::chrono::steady_clock::now() < deadline && (*app)->queue->active_count() > 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  on_exit(app->get());
  std::cout.flush();
  std::cerr.flush();
  // Whatever still runs past the safe stop (a call blocked on the network) is
  // not awaited; the tasks it worked on resume at the next start.
  _exit(code);
}
