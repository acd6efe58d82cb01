#pragma once
// What a command body sees and gives back.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/ipc.hpp"
#include "base/json_strict.hpp"
#include "native/app_base/error.hpp"
#include "native/core/app_handle.hpp"

namespace zorvane {
struct AppState;
}

namespace zorvane::commands {

// The shell's plain-text refusal (bad arguments, state not managed).
struct Refusal {
  std::string text;
};

using Bytes = base::ipc::RawBytes;
using JsonText = base::ipc::JsonText;
using Answer = std::variant<base::OrderedJson, Bytes, JsonText>;
using Failure = std::variant<AppError, Refusal>;
using CommandResult = base::Result<Answer, Failure>;

struct CommandContext {
  AppHandle& app;
  AppState& state;
  const base::ipc::IpcCall& call;
  // What the command's Prepare took on the IPC path, in call order (0 when it has none).
  std::uint64_t ticket = 0;

  // The channel passed under `key`; a refusal when the call has none.
  base::Result<std::shared_ptr<base::ipc::Channel>, Failure> channel(std::string_view key) const;
};

using TaskHandler = CommandResult (*)(CommandContext&);

// Argument readers: a missing key reads as null; a wrong type is the shell's refusal
// (records under one key go through arg_record and base's RecordReader).
base::Result<std::string, Failure> arg_string(const base::ipc::IpcCall& call, std::string_view key);
base::Result<std::optional<std::string>, Failure> arg_optional_string(
    const base::ipc::IpcCall& call, std::string_view key);
base::Result<bool, Failure> arg_bool(const base::ipc::IpcCall& call, std::string_view key);
// Any JSON value, null included when missing.
const base::Json& arg_value(const base::ipc::IpcCall& call, std::string_view key);

Refusal invalid_arg(const base::ipc::IpcCall& call, std::string_view key, std::string_view why);

// Converts a feature result into a command result.
template <class T>
CommandResult answer(AppResult<T> r) {
  if (!r) return base::err(Failure(std::move(r).error()));
  return Answer(base::OrderedJson(std::move(*r)));
}

}  // namespace zorvane::commands
