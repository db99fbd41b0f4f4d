/*
 * Looks up a command and runs its handler, either as a task on the runtime or directly on the
 * calling thread. Both ways share the same table and app; they differ in how the reply travels,
 * through a callback or as the return value.
 */
#include "app/dispatcher.hpp"

#include "app/command_lanes.hpp"

namespace vistora {

std::string command_not_found(std::string_view name) { return "command " + std::string(name) + " not found"; }

bool Dispatcher::dispatch(std::string_view name, Json args, std::function<void(Reply)> respond) const {
  const auto* handler = table_->find(name);
  // Here respond is not called; the caller has to answer the unknown name.
  if (!handler) return false;
  // Shared between the task and the failure path below, which still needs the callback after the
  // task's closure has been built.
  auto answer = std::make_shared<std::function<void(Reply)>>(std::move(respond));
  // The closure keeps its own shares of the app and the table, so the raw handler pointer stays
  // valid even if the dispatcher is destroyed before the task runs.
  auto spawned = app_->runtime->spawn(
      [app = app_, table = table_, handler, args = std::move(args), answer] { (*answer)((*handler)(*app, args)); },
      command_lane(name));
  if (!spawned.ok()) (*answer)(Reply::failed(spawned.error()));
  return true;
}

Reply Dispatcher::call(std::string_view name, const Json& args) const {
  const auto* handler = table_->find(name);
  if (!handler) return Reply::rejected(command_not_found(name));
  return (*handler)(*app_, args);
}

}  // namespace vistora
