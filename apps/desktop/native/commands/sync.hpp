/*
 * Declares the sync commands, each run with a CommandContext.
 */
#pragma once
#include "native/commands/command.hpp"

namespace zorvane::commands {

CommandResult sync_now(CommandContext& ctx);
CommandResult sync_status(CommandContext& ctx);
CommandResult set_book_sync(CommandContext& ctx);

}  // namespace zorvane::commands
