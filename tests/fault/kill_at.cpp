// Loaded into a child process with LD_PRELOAD by the tests of killed work: the
// process ends by SIGKILL at the first call that VISTORA_KILL_AT names, as
// "rename TEXT" (rename, renameat2; either path holds TEXT) or "fsync TEXT"
// (the file being flushed has TEXT in its path), just as a kill at that
// moment would leave things.
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void kill_at(const char* call, const std::string& path) {
  const char* spec = std::getenv("VISTORA_KILL_AT");
  if (!spec) return;
  const size_t n = std::strlen(call);
  if (std::strncmp(spec, call, n) == 0 && spec[n] == ' ' && path.find(spec + n + 1) != std::string::npos)
    ::kill(::getpid(), SIGKILL);
}

std::string path_of(int fd) {
  char link[64], target[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = ::readlink(link, target, sizeof target);
  return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
}

template <class F>
F real(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int rename(const char* from, const char* to) {
  kill_at("rename", from);
  kill_at("rename", to);
  static auto next = real<int (*)(const char*, const char*)>("rename");
  return next(from, to);
}

int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned int flags) {
  kill_at("rename", from);
  kill_at("rename", to);
  static auto next = real<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
  return next(from_dir, from, to_dir, to, flags);
}

int fsync(int fd) {
  kill_at("fsync", path_of(fd));
  static auto next = real<int (*)(int)>("fsync");
  return next(fd);
}

}  // extern "C"
