#include "app/dispatcher.hpp"

namespace vistora {

std::string command_not_found(std::string_view name) { return "command " + std::string(name) + " not found"; }

bool Dispatcher::dispatch(std::string_view name, Json args, std::function<void(Reply)> respond) const {
  const auto* handler = table_->find(name);
  if (!handler) return false;
  app_->runtime->spawn([app = app_, table = table_, handler, args = std::move(args),
                        respond = std::move(respond)] { respond((*handler)(*app, args)); });
  return true;
}

Reply Dispatcher::call(std::string_view name, const Json& args) const {
  const auto* handler = table_->find(name);
  if (!handler) return Reply::rejected(command_not_found(name));
  return (*handler)(*app_, args);
}

}  // namespace vistora
