#pragma once
// Command bodies by feature; the dispatcher's table names them.
#include <cstddef>

#include "base/ipc.hpp"
#include "native/commands/command.hpp"
#include "native/core/app_handle.hpp"

namespace zorvane::commands {

// Answered at once.
// A page's log message longer than this many bytes is cut there (on a character boundary)
// and marked as cut: the page can send any length, the log stays readable.
inline constexpr std::size_t kClientLogMaxBytes = 16 * 1024;
CommandResult client_log(AppHandle& app, const base::ipc::IpcCall& call);
CommandResult installed_from_store(AppHandle& app, const base::ipc::IpcCall& call);
CommandResult move_app_to_background(AppHandle& app, const base::ipc::IpcCall& call);

// Tasks.
CommandResult get_settings(CommandContext& ctx);
CommandResult save_settings(CommandContext& ctx);

}  // namespace zorvane::commands
