/*
 * Argument readers and refusals shared by the command bodies. Each reader fetches the value under
 * a key with base::ipc::arg, treats JSON null as a missing key, and checks the type with base's
 * readers. Any problem is wrapped in a Refusal that names the command and the key, so argument
 * errors are worded the same way across commands.
 */
#include "native/commands/command.hpp"

#include <fmt/format.h>

#include "base/record_reader.hpp"

namespace zorvane::commands {

using base::Json;
using base::ipc::IpcCall;

// The wording comes from base::ipc::invalid_args; this only wraps it so it can travel as a
// Failure.
Refusal invalid_arg(const IpcCall& call, std::string_view key, std::string_view why) {
  return Refusal{base::ipc::invalid_args(call.name, key, why)};
}

namespace {

Refusal missing(const IpcCall& call, std::string_view key) {
  return invalid_arg(call, key, fmt::format("command {} missing required key {}", call.name, key));
}

}  // namespace

// An absent key and a null pointer stored under the key are both refused as a missing key.
base::Result<std::shared_ptr<base::ipc::Channel>, Failure> CommandContext::channel(
    std::string_view key) const {
  auto it = call.channels.find(key);
  if (it == call.channels.end() || !it->second) {
    return base::err(Failure(missing(call, key)));
  }
  return it->second;
}

const Json& arg_value(const IpcCall& call, std::string_view key) {
  return base::ipc::arg(call, key);
}

base::Result<std::string, Failure> arg_string(const IpcCall& call, std::string_view key) {
  const Json& v = arg_value(call, key);
  // An explicit null counts as missing: {"email":null} is refused with "command NAME missing
  // required key email".
  if (v.is_null()) return base::err(Failure(missing(call, key)));
  auto text = base::read_string(v);
  if (!text) return base::err(Failure(invalid_arg(call, key, text.error())));
  return std::move(*text);
}

base::Result<bool, Failure> arg_bool(const IpcCall& call, std::string_view key) {
  const Json& v = arg_value(call, key);
  if (v.is_null()) return base::err(Failure(missing(call, key)));
  auto flag = base::read_bool(v);
  if (!flag) return base::err(Failure(invalid_arg(call, key, flag.error())));
  return *flag;
}

// Null or missing gives an empty optional rather than a refusal; a present value must still be a
// string.
base::Result<std::optional<std::string>, Failure> arg_optional_string(const IpcCall& call,
                                                                      std::string_view key) {
  const Json& v = arg_value(call, key);
  if (v.is_null()) return std::optional<std::string>();
  // The null case is already handled above, so the only failure arg_string can return here is a
  // wrong type.
  return std::optional<std::string>(ZV_TRY(arg_string(call, key)));
}

}  // namespace zorvane::commands
