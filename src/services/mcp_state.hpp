#pragma once
// Whether the project-access server runs, and on which port. The lock is held
// only for one check, read, store or take-out; never across a wait.
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

namespace vistora {

inline constexpr uint16_t MCP_DEFAULT_PORT = 52333;

struct McpServer {
  uint64_t generation = 0;      // tells a watcher whether the slot still holds its own server
  uint16_t port = 0;
  std::function<void()> kill;  // kills the child at once; never waits
};

class McpState {
 public:
  bool is_running();
  uint16_t port();
  // Takes the server out of the slot and kills it; nothing when the slot is empty.
  void stop_child();
  // Puts a newly started server in the slot; answers its generation.
  uint64_t store(uint16_t port, std::function<void()> kill);
  // Empties the slot only when it still holds the server of `generation`.
  bool clear_if(uint64_t generation);
  std::optional<McpServer> current();

 private:
  std::mutex mu_;
  std::optional<McpServer> slot_;
  uint64_t next_generation_ = 1;
};

}  // namespace vistora
