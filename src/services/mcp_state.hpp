#pragma once
// Whether the project-access server runs, and on which port. The lock is held
// only for one check, read, store or take-out; never across a wait.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>

namespace vistora {

inline constexpr uint16_t MCP_DEFAULT_PORT = 52333;

struct McpServer {
  uint64_t generation = 0;      // tells a watcher whether the slot still holds its own server
  uint16_t port = 0;
  std::function<void()> kill;  // kills the child at once; never waits
  int64_t pid = 0;              // 0 when unknown
};

class McpState {
 public:
  bool is_running();
  uint16_t port();
  // Takes the server out of the slot and kills it; nothing when the slot is empty.
  void stop_child();
  // Puts a newly started server in the slot and answers its generation. A
  // server still in the slot is killed: it holds the user's token and must
  // never be left running unseen.
  uint64_t store(uint16_t port, std::function<void()> kill, int64_t pid = 0);
  // Empties the slot only when it still holds the server of `generation`.
  bool clear_if(uint64_t generation);
  std::optional<McpServer> current();

  // Held by one start from its first check to its answer, so two starts never
  // overlap; the slot's own lock stays free for status and stop meanwhile.
  std::unique_lock<std::mutex> lock_start() { return std::unique_lock(start_mu_); }

  // The server program to start: the side program found beside the executable
  // or on PATH, unless a test has pointed the state at another file.
  std::optional<std::filesystem::path> program();
  void set_program(std::filesystem::path file);

 private:
  std::mutex mu_;
  std::mutex start_mu_;
  std::optional<McpServer> slot_;
  uint64_t next_generation_ = 1;
  std::optional<std::filesystem::path> program_;
};

}  // namespace vistora
