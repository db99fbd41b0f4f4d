// settings_get with the system's credential store against an in-memory one.
// It always runs on a private gnome-keyring on a private session bus, never on
// the user's own keyring: started without one, it starts itself again under
// tests/cloud/run_with_keyring.sh.
#include <unistd.h>

#include "measure.hpp"
#include "platform/memory_token_store.hpp"

using namespace vistora;

namespace {

// Twenty calls, so one round is long enough to time.
std::function<void()> twenty_calls(const bench::BenchApp& app) {
  return [&app] {
    for (int i = 0; i < 20; ++i) app.call("settings_get");
  };
}

}  // namespace

int main() {
  if (!std::getenv("VISTORA_PRIVATE_KEYRING")) {
    std::string script = VISTORA_SOURCE_DIR "/tests/cloud/run_with_keyring.sh";
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    execl("/bin/sh", "sh", script.c_str(), self.c_str(), static_cast<char*>(nullptr));
    std::perror("cannot start the private keyring");
    return 1;
  }
  bench::ScratchFolder folder;
  auto keyring = bench::BenchApp::start(folder.path() / "keyring", nullptr);
  auto memory = bench::BenchApp::start(folder.path() / "memory", std::make_shared<MemoryTokenStore>());
  Tokens pair{"bench-access-token", "bench-refresh-token"};
  for (auto* app : {&keyring, &memory}) {
    if (!app->app->tokens->save(pair).ok()) {
      std::fprintf(stderr, "cannot store the token pair\n");
      return 1;
    }
  }
  if (keyring.call("settings_get")["logged_in"] != "true") return 1;
  bool met = bench::compare("settings_get x20", 201, "keyring", twenty_calls(keyring), "in memory",
                            twenty_calls(memory), 1.2);
  keyring.app->tokens->clear();
  return met ? 0 : 1;
}
