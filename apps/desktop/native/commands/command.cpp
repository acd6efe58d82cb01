#include "native/commands/command.hpp"

#include <fmt/format.h>

namespace zorvane::commands {

using base::Json;
using base::ipc::IpcCall;

Refusal invalid_arg(const IpcCall& call, std::string_view key, std::string_view why) {
  return Refusal{base::ipc::invalid_args(call.name, key, why)};
}

namespace {

Refusal missing(const IpcCall& call, std::string_view key) {
  return invalid_arg(call, key, fmt::format("command {} missing required key {}", call.name, key));
}

Refusal wrong_type(const IpcCall& call, std::string_view key, const Json& v, std::string_view want) {
  return invalid_arg(call, key,
                     fmt::format("invalid type: {}, expected {}", base::json_type_name(v), want));
}

}  // namespace

base::Result<std::shared_ptr<base::ipc::Channel>, Failure> CommandContext::channel(
    std::string_view key) const {
  auto it = call.channels.find(key);
  if (it == call.channels.end() || !it->second) {
    return base::err(Failure(missing(call, key)));
  }
  return it->second;
}

const Json& arg_value(const IpcCall& call, std::string_view key) { return base::ipc::arg(call, key); }

base::Result<std::string, Failure> arg_string(const IpcCall& call, std::string_view key) {
  const Json& v = arg_value(call, key);
  if (v.is_null()) return base::err(Failure(missing(call, key)));
  if (!v.is_string()) return base::err(Failure(wrong_type(call, key, v, "a string")));
  return v.get<std::string>();
}

base::Result<std::optional<std::string>, Failure> arg_optional_string(const IpcCall& call,
                                                                      std::string_view key) {
  const Json& v = arg_value(call, key);
  if (v.is_null()) return std::optional<std::string>();
  if (!v.is_string()) return base::err(Failure(wrong_type(call, key, v, "a string")));
  return std::optional<std::string>(v.get<std::string>());
}

base::Result<bool, Failure> arg_bool(const IpcCall& call, std::string_view key) {
  const Json& v = arg_value(call, key);
  if (v.is_null()) return base::err(Failure(missing(call, key)));
  if (!v.is_boolean()) return base::err(Failure(wrong_type(call, key, v, "a boolean")));
  return v.get<bool>();
}

base::Result<std::int64_t, Failure> arg_int(const IpcCall& call, std::string_view key) {
  const Json& v = arg_value(call, key);
  if (v.is_null()) return base::err(Failure(missing(call, key)));
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u <= static_cast<std::uint64_t>(INT64_MAX)) return static_cast<std::int64_t>(u);
  } else if (v.is_number_integer()) {
    return v.get<std::int64_t>();
  }
  return base::err(Failure(wrong_type(call, key, v, "an integer")));
}

}  // namespace zorvane::commands
