// Loaded into a child process with LD_PRELOAD by the tests of killed work: the
// process ends by SIGKILL at the first call that VISTORA_KILL_AT names, as
// "rename TEXT" (rename, renameat2; either path holds TEXT) or "fsync TEXT"
// (the file being flushed has TEXT in its path), just as a kill at that
// moment would leave things; or "write TEXT", where the first write into a
// file with TEXT in its path writes half its bytes before the kill, as a short
// write (a full disk) followed by a kill would leave the file.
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

bool asked_for(const char* call) {
  const char* spec = std::getenv("VISTORA_KILL_AT");
  const size_t n = std::strlen(call);
  return spec && std::strncmp(spec, call, n) == 0 && spec[n] == ' ';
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

ssize_t write(int fd, const void* buf, size_t count) {
  static auto next = real<ssize_t (*)(int, const void*, size_t)>("write");
  if (asked_for("write") && count > 1) {
    const std::string path = path_of(fd);
    const char* text = std::getenv("VISTORA_KILL_AT") + std::strlen("write ");
    if (path.find(text) != std::string::npos) {
      next(fd, buf, count / 2);
      ::kill(::getpid(), SIGKILL);
    }
  }
  return next(fd, buf, count);
}

int fsync(int fd) {
  kill_at("fsync", path_of(fd));
  static auto next = real<int (*)(int)>("fsync");
  return next(fd);
}

}  // extern "C"
