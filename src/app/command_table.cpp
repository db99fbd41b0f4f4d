/*
 * Finds a command's handler by exact name; the pointer it returns belongs to the table and must
 * not outlive it.
 */
#include "app/command_table.hpp"

namespace vistora {

const CommandTable::Handler* CommandTable::find(std::string_view name) const {
  // The map's transparent comparator accepts the string_view directly, without building a
  // std::string.
  auto it = handlers_.find(name);
  return it == handlers_.end() ? nullptr : &it->second;
}

}  // namespace vistora
