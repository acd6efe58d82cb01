#pragma once
// Command bodies by feature; the dispatcher's table names them.
#include "native/core/app_handle.hpp"
#include "base/ipc.hpp"
#include "native/commands/command.hpp"

namespace zorvane::commands {

// Answered at once.
CommandResult client_log(AppHandle& app, const base::ipc::IpcCall& call);
CommandResult installed_from_store(AppHandle& app, const base::ipc::IpcCall& call);
CommandResult move_app_to_background(AppHandle& app, const base::ipc::IpcCall& call);

// Tasks.
CommandResult get_settings(CommandContext& ctx);
CommandResult save_settings(CommandContext& ctx);

}  // namespace zorvane::commands
