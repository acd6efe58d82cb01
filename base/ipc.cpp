/*
 * Default bodies for the IPC contract. ok_text parses the text and passes the tree to ok().
 * when_gone keeps no callback and returns no handle. The refusal texts are formatted with fmt. arg
 * reads one argument of a call.
 */
#include "base/ipc.hpp"

#include <fmt/format.h>

namespace zorvane::base::ipc {

void Reply::ok_text(JsonText value) { ok(OrderedJson::parse(value.text)); }

std::shared_ptr<void> Channel::when_gone(std::function<void()>) { return nullptr; }

std::string command_not_found(std::string_view name) {
  return fmt::format("Command {} not found", name);
}

std::string invalid_args(std::string_view command, std::string_view key, std::string_view why) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, why);
}

std::string state_not_managed(std::string_view command, std::string_view field) {
  return fmt::format("state not managed for field `{}` on command `{}`", field, command);
}

std::string not_allowed_by_acl(std::string_view command) {
  return fmt::format("Command {} not allowed by ACL", command);
}

const Json& arg(const IpcCall& call, std::string_view key) {
  // A static null, so the returned reference stays valid after the call; when args is not an
  // object, every key reads as null.
  static const Json null_value;
  if (!call.args.is_object()) return null_value;
  auto it = call.args.find(key);
  return it == call.args.end() ? null_value : *it;
}

}  // namespace zorvane::base::ipc
