/*
 * Holds at most one running server in a slot guarded by `mu_`. store fills the slot and stop_child
 * or clear_if empties it, while the generation tells one server from the next.
 */
#include "services/mcp_state.hpp"

namespace vistora {

bool McpState::is_running() {
  std::lock_guard lock(mu_);
  return slot_.has_value();
}

uint16_t McpState::port() {
  std::lock_guard lock(mu_);
  return slot_ ? slot_->port : MCP_DEFAULT_PORT;
}

void McpState::stop_child() {
  std::optional<McpServer> taken;
  {
    std::lock_guard lock(mu_);
    taken.swap(slot_);
  }
  // Called after the lock is released, so a `kill` that comes back into this class cannot
  // deadlock.
  if (taken && taken->kill) taken->kill();
}

uint64_t McpState::store(uint16_t port, std::function<void()> kill, int64_t pid) {
  std::optional<McpServer> displaced;
  uint64_t gen;
  {
    std::lock_guard lock(mu_);
    gen = next_generation_++;
    displaced.swap(slot_);
    slot_ = McpServer{gen, port, std::move(kill), pid};
  }
  if (displaced && displaced->kill) displaced->kill();
  return gen;
}

bool McpState::clear_if(uint64_t generation) {
  std::lock_guard lock(mu_);
  // A watcher of server 1 that wakes after server 2 was stored changes nothing.
  if (!slot_ || slot_->generation != generation) return false;
  slot_.reset();
  return true;
}

std::optional<McpServer> McpState::current() {
  std::lock_guard lock(mu_);
  // A copy, which may be out of date once the lock is released.
  return slot_;
}

std::optional<std::filesystem::path> McpState::program() {
  std::lock_guard lock(mu_);
  return program_;
}

void McpState::set_program(std::filesystem::path file) {
  std::lock_guard lock(mu_);
  program_ = std::move(file);
}

}  // namespace vistora
