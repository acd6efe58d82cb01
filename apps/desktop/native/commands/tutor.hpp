#pragma once
// The live tutor's session command.
#include "native/commands/command.hpp"

namespace zorvane::commands {

// The session's number is taken when the call arrives, so a stop sent after it reaches it
// even while the task still waits for a worker.
std::uint64_t number_live_tutor(AppHandle& app);
CommandResult live_tutor(CommandContext& ctx);

}  // namespace zorvane::commands
