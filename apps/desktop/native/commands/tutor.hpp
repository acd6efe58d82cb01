#pragma once
// The live tutor's session command.
#include "native/commands/command.hpp"

namespace zorvane::commands {

CommandResult live_tutor(CommandContext& ctx);

}  // namespace zorvane::commands
