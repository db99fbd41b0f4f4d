#pragma once
// The one road to child processes: a program started directly (no shell, no
// search of PATH), its standard output and error drained on a thread of its own,
// its end reported once, and a kill that can never reach a stranger's process.
// The child inherits only its standard streams (input reads /dev/null); every
// other descriptor of this process stays behind. A child never outlives this
// process: it is killed when this process ends, however it ends.
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"

namespace vistora {

enum class ChildStream { Stdout, Stderr };

// How a child ended: its exit code, or the signal that ended it.
struct ChildExit {
  std::optional<int> code;
  std::optional<int> signal;

  bool success() const { return code == 0; }
};

struct SpawnSpec {
  std::filesystem::path program;  // started as it is, never looked up in PATH
  std::vector<std::string> args;  // after the program's own name
  // Set on top of this process's environment, replacing a variable of the same
  // name. This is the place for secrets: arguments are visible to every user.
  std::vector<std::pair<std::string, std::string>> env;
  // Receives the child's output as it arrives, on the child's reader thread.
  std::function<void(ChildStream, std::string_view)> on_output;
};

class ChildProcess {
 public:
  // Starts the program. Fails with the system's description when it cannot be
  // started (a missing file, no permission, no resources); nothing is left behind.
  static Expected<std::shared_ptr<ChildProcess>, std::string> spawn(SpawnSpec spec);

  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  int64_t pid() const { return pid_; }
  // Sends SIGKILL unless the child has already been reaped; never waits.
  void kill();
  // Blocks until the child has ended, its output has been drained (also by
  // anything it started that kept the streams open) and every `when_done`
  // callback has run.
  ChildExit wait();
  // True once the child has ended and been reaped.
  bool ended();
  // Runs `f` once the child has ended: on the reader thread, or at once on the
  // calling thread when it has already ended.
  void when_done(std::function<void(const ChildExit&)> f);

 private:
  explicit ChildProcess(int64_t pid) : pid_(pid) {}
  // The reader thread: drains both streams, reaps the child, runs the callbacks.
  void follow(int out_fd, int err_fd, std::function<void(ChildStream, std::string_view)> on_output);

  int64_t pid_;
  std::mutex mu_;
  std::condition_variable done_cv_;
  bool reaped_ = false;  // from here on the pid may belong to another process
  bool done_ = false;    // reaped and every callback run
  ChildExit exit_;
  std::vector<std::function<void(const ChildExit&)>> on_done_;
};

}  // namespace vistora
