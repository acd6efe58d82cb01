#pragma once
// Helpers shared by the study-record commands.
#include <string>
#include <utility>

#include "native/commands/command.hpp"

namespace zorvane::commands {

// Reads the record under `key` with `reader` (value → Result<T, complaint>); a missing value
// or a complaint is the shell's refusal.
template <class Reader>
auto arg_record(const base::ipc::IpcCall& call, std::string_view key, Reader&& reader)
    -> base::Result<std::decay_t<decltype(reader(arg_value(call, key)).value())>, Failure> {
  const base::Json& value = arg_value(call, key);
  if (value.is_null()) {
    return base::err(Failure(invalid_arg(
        call, key, "command " + call.name + " missing required key " + std::string(key))));
  }
  auto record = reader(value);
  if (!record) return base::err(Failure(invalid_arg(call, key, record.error())));
  return std::move(*record);
}

// A feature result that answers null on success.
inline CommandResult answer_null(AppResult<void> r) {
  if (!r) return base::err(Failure(std::move(r).error()));
  return Answer(base::OrderedJson(nullptr));
}

// A feature result written by `to_json`.
template <class T, class F>
CommandResult answer_with(AppResult<T> r, F&& to_json) {
  if (!r) return base::err(Failure(std::move(r).error()));
  return Answer(base::OrderedJson(to_json(*r)));
}

// A feature result written straight to JSON text by `to_text` (long listings).
template <class T, class F>
CommandResult answer_text(AppResult<T> r, F&& to_text) {
  if (!r) return base::err(Failure(std::move(r).error()));
  return Answer(JsonText{to_text(*r)});
}

}  // namespace zorvane::commands
