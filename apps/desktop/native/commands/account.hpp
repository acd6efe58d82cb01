/*
 * Entry points that the dispatcher's table names; each takes one call's context and gives back an
 * answer or a failure, and the table runs all of them on their own thread.
 */
#pragma once
// The account, remote configuration and feedback commands.
#include "native/commands/command.hpp"

namespace zorvane::commands {

CommandResult account_status(CommandContext& ctx);
CommandResult account_start_sign_in(CommandContext& ctx);
CommandResult account_verify_code(CommandContext& ctx);
CommandResult account_sign_out(CommandContext& ctx);
CommandResult account_delete(CommandContext& ctx);
CommandResult remote_config(CommandContext& ctx);
CommandResult send_feedback(CommandContext& ctx);

}  // namespace zorvane::commands
