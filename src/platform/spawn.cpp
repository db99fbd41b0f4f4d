#include "platform/spawn.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <deque>
#include <future>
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

// What one start needs, all made before the fork: the child may only make
// async-signal-safe calls.
struct StartPlan {
  const char* program;
  char* const* argv;
  char* const* envp;
  int out_fd, err_fd;
};

void report_and_exit(int report_fd, int err) {
  ssize_t ignored = write(report_fd, &err, sizeof err);
  (void)ignored;
  _exit(127);
}

// Every descriptor from 3 up, except `keep`.
void close_from_3_except(int keep) {
  if (close_range(3, keep - 1, 0) == 0 && close_range(keep + 1, ~0U, 0) == 0) return;
  for (int fd = 3; fd < 65536; ++fd)
    if (fd != keep) close(fd);
}

// In the new child: standard streams, no inherited descriptors, default signal
// handling, death with the parent, then the program. A failure is reported
// through `report_fd` as an errno value.
[[noreturn]] void become_child(const StartPlan& plan, pid_t parent, int report_fd) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &dfl, nullptr);  // SIGKILL and SIGSTOP just refuse
  // The child must not outlive this process: a project-access server left
  // behind would keep serving with the user's token.
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) report_and_exit(report_fd, errno);
  if (getppid() != parent) _exit(127);  // the parent ended before the line above took effect
  int null_fd = open("/dev/null", O_RDONLY);
  if (null_fd < 0) report_and_exit(report_fd, errno);
  if (dup2(null_fd, 0) < 0 || dup2(plan.out_fd, 1) < 0 || dup2(plan.err_fd, 2) < 0)
    report_and_exit(report_fd, errno);
  // Sockets and files of this process opened without close-on-exec stay here.
  close_from_3_except(report_fd);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  execve(plan.program, plan.argv, plan.envp);
  report_and_exit(report_fd, errno);
}

// Forks and executes `plan`: the child's pid, or minus the errno of the failure.
pid_t start_child(const StartPlan& plan) {
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return -errno;
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid < 0) {
    int err = errno;
    close(report[0]);
    close(report[1]);
    return -err;
  }
  if (pid == 0) become_child(plan, parent, report[1]);
  close(report[1]);
  int err = 0;
  ssize_t n;
  while ((n = read(report[0], &err, sizeof err)) < 0 && errno == EINTR) {
  }
  close(report[0]);
  if (n != static_cast<ssize_t>(sizeof err)) return pid;  // closed by a successful exec
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return -err;
}

// Children are started from one thread that lives as long as the process: the
// kernel sends the parent-death signal when the thread that forked a child
// ends, and the runtime's workers come and go. The thread blocks every signal,
// so none is handled in a child before it resets its handlers.
class Launcher {
 public:
  static Expected<Launcher*, std::string> get() {
    static Expected<Launcher*, std::string> launcher = start();  // never destroyed: children may outlive main
    return launcher;
  }

  pid_t launch(const StartPlan& plan) {
    std::promise<pid_t> done;
    auto result = done.get_future();
    {
      std::lock_guard lock(mu_);
      requests_.push_back({&plan, &done});
    }
    cv_.notify_one();
    return result.get();
  }

 private:
  struct Request {
    const StartPlan* plan;
    std::promise<pid_t>* done;
  };

  static Expected<Launcher*, std::string> start() {
    auto* launcher = new Launcher;
    try {
      std::thread([launcher] { launcher->serve(); }).detach();
    } catch (const std::system_error& e) {
      delete launcher;
      return unexpected(std::string(e.what()));
    }
    return launcher;
  }

  void serve() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, nullptr);
    for (;;) {
      Request r;
      {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [&] { return !requests_.empty(); });
        r = requests_.front();
        requests_.pop_front();
      }
      r.done->set_value(start_child(*r.plan));
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Request> requests_;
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

  auto launcher = Launcher::get();
  if (!launcher.ok()) {
    out.close_all();
    err.close_all();
    return unexpected(launcher.error());
  }
  pid_t pid = (*launcher)->launch({argv_texts[0].c_str(), argv.data(), envp.data(), out.write_end, err.write_end});
  out.close_write();
  err.close_write();
  if (pid < 0) {
    out.close_all();
    err.close_all();
    return unexpected(errno_text(-pid));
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
