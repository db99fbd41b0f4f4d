#pragma once
// A credential store held in memory, for tests and tools: it keeps the stored
// text exactly as a real store would, limit included.
#include <mutex>
#include <optional>
#include <string>

#include "platform/token_store.hpp"

namespace vistora {

class MemoryTokenStore final : public TokenStore {
 public:
  std::optional<Tokens> load() override;
  Status save(const Tokens& tokens) override;
  void clear() override;

  // Puts `text` into the entry as if another program had written it.
  void put_raw(std::string text);
  // The entry's text, or nothing when there is none.
  std::optional<std::string> raw() const;

 private:
  mutable std::mutex mu_;
  std::optional<std::string> secret_;
};

}  // namespace vistora
