#pragma once
// Routes a named command call to its handler as a task of its own on the
// runtime. Calls are independent and may finish in any order.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/command_table.hpp"

namespace vistora {

class Dispatcher {
 public:
  Dispatcher(std::shared_ptr<App> app, std::shared_ptr<const CommandTable> table)
      : app_(std::move(app)), table_(std::move(table)) {}

  // Starts the command on its lane of the runtime and answers true, or answers
  // false when no command has that exact name (the caller rejects the call).
  // `respond` is called exactly once: on a worker thread, or at once on this
  // one with E_SERVER when no worker thread can be had.
  bool dispatch(std::string_view name, Json args, std::function<void(Reply)> respond) const;

  // Runs a command on the calling thread; an unknown name is a rejection.
  Reply call(std::string_view name, const Json& args) const;

 private:
  std::shared_ptr<App> app_;
  std::shared_ptr<const CommandTable> table_;
};

std::string command_not_found(std::string_view name);

}  // namespace vistora
