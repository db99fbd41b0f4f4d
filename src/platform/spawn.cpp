#include "platform/spawn.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <system_error>
#include <thread>

extern char** environ;

namespace vistora {

namespace {

std::string errno_text(int err) { return std::generic_category().message(err); }

class Pipe {
 public:
  int read_end = -1, write_end = -1;
  int open() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return errno;
    read_end = fds[0];
    write_end = fds[1];
    return 0;
  }
  void close_write() { close_fd(write_end); }
  void close_all() {
    close_fd(read_end);
    close_fd(write_end);
  }

 private:
  static void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

// This process's environment with `overrides` laid over it, as NAME=VALUE texts.
std::vector<std::string> child_environment(const std::vector<std::pair<std::string, std::string>>& overrides) {
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e; ++e) {
    std::string_view kv = *e;
    auto eq = kv.find('=');
    if (eq != std::string_view::npos) vars.emplace(kv.substr(0, eq), kv.substr(eq + 1));
  }
  for (const auto& [name, value] : overrides) vars[name] = value;
  std::vector<std::string> out;
  for (const auto& [name, value] : vars) out.push_back(name + "=" + value);
  return out;
}

std::vector<char*> null_terminated(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (auto& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

// Owns the spawn attributes and file actions for one start.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;

  SpawnSetup(int out_fd, int err_fd) {
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
    posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
    // Sockets and files of this process opened without close-on-exec stay here.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    // A child starts with no blocked signals and default handlers, whatever this
    // process ignores (SIGPIPE among them).
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
};

ChildExit exit_of(int status) {
  ChildExit e;
  if (WIFEXITED(status)) e.code = WEXITSTATUS(status);
  else if (WIFSIGNALED(status)) e.signal = WTERMSIG(status);
  return e;
}

}  // namespace

Expected<std::shared_ptr<ChildProcess>, std::string> ChildProcess::spawn(SpawnSpec spec) {
  Pipe out, err;
  if (int e = out.open()) return unexpected(errno_text(e));
  if (int e = err.open()) {
    out.close_all();
    return unexpected(errno_text(e));
  }

  std::vector<std::string> argv_texts{spec.program.string()};
  argv_texts.insert(argv_texts.end(), spec.args.begin(), spec.args.end());
  std::vector<std::string> env_texts = child_environment(spec.env);
  auto argv = null_terminated(argv_texts);
  auto envp = null_terminated(env_texts);

  pid_t pid = 0;
  int started;
  {
    SpawnSetup setup(out.write_end, err.write_end);
    started = posix_spawn(&pid, argv_texts[0].c_str(), &setup.actions, &setup.attr, argv.data(), envp.data());
  }
  out.close_write();
  err.close_write();
  if (started != 0) {
    out.close_all();
    err.close_all();
    return unexpected(errno_text(started));
  }

  std::shared_ptr<ChildProcess> child(new ChildProcess(pid));
  try {
    std::thread(&ChildProcess::follow, child, out.read_end, err.read_end, std::move(spec.on_output)).detach();
  } catch (const std::system_error& e) {
    // Without a reader nobody would reap it: end it here.
    ::kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    out.close_all();
    err.close_all();
    return unexpected(std::string(e.what()));
  }
  return child;
}

void ChildProcess::follow(int out_fd, int err_fd, std::function<void(ChildStream, std::string_view)> on_output) {
  std::array<pollfd, 2> fds{pollfd{out_fd, POLLIN, 0}, pollfd{err_fd, POLLIN, 0}};
  std::array<char, 65536> buf;
  int open_streams = 2;
  while (open_streams > 0) {
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = read(fds[i].fd, buf.data(), buf.size());
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) {
        ::close(fds[i].fd);
        fds[i].fd = -1;  // poll skips negative descriptors
        --open_streams;
        continue;
      }
      if (on_output) on_output(i == 0 ? ChildStream::Stdout : ChildStream::Stderr, std::string_view(buf.data(), n));
    }
  }
  for (auto& f : fds)
    if (f.fd >= 0) ::close(f.fd);

  // Wait without reaping first, so `kill` can still tell, under the lock, that
  // the pid is ours.
  siginfo_t info{};
  while (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
  {
    std::lock_guard lock(mu_);
    int status = 0;
    while (waitpid(static_cast<pid_t>(pid_), &status, 0) < 0 && errno == EINTR) {
    }
    exit_ = exit_of(status);
    reaped_ = true;
  }
  // A callback registered while earlier ones run is still run here.
  for (;;) {
    std::vector<std::function<void(const ChildExit&)>> callbacks;
    {
      std::lock_guard lock(mu_);
      if (on_done_.empty()) {
        done_ = true;
        break;
      }
      callbacks.swap(on_done_);
    }
    for (auto& f : callbacks) f(exit_);
  }
  done_cv_.notify_all();
}

void ChildProcess::kill() {
  std::lock_guard lock(mu_);
  if (!reaped_) ::kill(static_cast<pid_t>(pid_), SIGKILL);
}

ChildExit ChildProcess::wait() {
  std::unique_lock lock(mu_);
  done_cv_.wait(lock, [&] { return done_; });
  return exit_;
}

bool ChildProcess::ended() {
  std::lock_guard lock(mu_);
  return reaped_;
}

void ChildProcess::when_done(std::function<void(const ChildExit&)> f) {
  {
    std::lock_guard lock(mu_);
    if (!done_) {
      on_done_.push_back(std::move(f));
      return;
    }
  }
  f(exit_);
}

}  // namespace vistora
