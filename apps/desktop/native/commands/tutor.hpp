#pragma once
// The live tutor's commands.
#include "native/commands/command.hpp"

namespace zorvane::commands {

// The session's number is taken when the call arrives, so a stop sent after it reaches it
// even while the task still waits for a worker.
std::uint64_t number_live_tutor(AppHandle& app);
CommandResult live_tutor(CommandContext& ctx);
// Answered at once: a message for the running session, and the stop.
CommandResult live_tutor_send(AppHandle& app, const base::ipc::IpcCall& call);
CommandResult live_tutor_stop(AppHandle& app, const base::ipc::IpcCall& call);

}  // namespace zorvane::commands
