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
  if (taken && taken->kill) taken->kill();
}

uint64_t McpState::store(uint16_t port, std::function<void()> kill) {
  std::lock_guard lock(mu_);
  uint64_t gen = next_generation_++;
  slot_ = McpServer{gen, port, std::move(kill)};
  return gen;
}

bool McpState::clear_if(uint64_t generation) {
  std::lock_guard lock(mu_);
  if (!slot_ || slot_->generation != generation) return false;
  slot_.reset();
  return true;
}

std::optional<McpServer> McpState::current() {
  std::lock_guard lock(mu_);
  return slot_;
}

}  // namespace vistora
