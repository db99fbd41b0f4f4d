// settings_get with the system's credential store against an in-memory one.
// It always runs on a private gnome-keyring on a private session bus, never on
// the user's own keyring: started without one, it starts itself again under
// tests/cloud/run_with_keyring.sh.
#include <unistd.h>

#include "measure.hpp"
#include "platform/memory_token_store.hpp"

using namespace vistora;

namespace {

double time_settings_get(const bench::BenchApp& app) {
  return bench::median_seconds(201, [&] {
    for (int i = 0; i < 20; ++i) app.call("settings_get");
  });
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
  double with_keyring = time_settings_get(keyring);
  double in_memory = time_settings_get(memory);
  keyring.app->tokens->clear();
  bench::report("settings_get x20", "keyring", with_keyring, "in memory", in_memory, 1.2);
}
