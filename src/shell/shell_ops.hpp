#pragma once
// The shell operations the page may call, by their names on the bridge. What is
// not in the table is refused with a text; the application's own commands never
// come here and are never gated.
#include <functional>
#include <memory>
#include <string_view>

#include "app/command_table.hpp"
#include "shell/app_context.hpp"
#include "shell/shell.hpp"
#include "shell/updater.hpp"

namespace vistora {

// True for the addresses the opener hands on: "http://", "https://", "mailto:"
// and "tel:" ones (scheme case-insensitive). Everything else, "file:" included,
// stays in the program.
bool opener_allows(std::string_view address);

// What the page's shell operations act on.
struct ShellFacilities {
  Desktop& desktop;
  const ProductInfo& product;
  std::shared_ptr<Updater> updater;  // none where the program cannot update itself
};

class ShellOps {
 public:
  ShellOps(Desktop& desktop, const ProductInfo& product, std::shared_ptr<Updater> updater = nullptr)
      : facilities_{desktop, product, std::move(updater)} {}

  // Runs `op` with `args` on the main thread and answers once, maybe later:
  // its result, or a rejection text for an operation not granted or arguments
  // it cannot use.
  void call(std::string_view op, const Json& args, std::function<void(Reply)> answer) const;

 private:
  ShellFacilities facilities_;
};

}  // namespace vistora
