#pragma once
// The text recognition commands.
#include "native/commands/command.hpp"

namespace zorvane::commands {

CommandResult ocr_page(CommandContext& ctx);
CommandResult read_ocr_lines(CommandContext& ctx);
// Answered at once: starts the recogniser's warm-up in the background.
CommandResult warm_up_ocr(AppHandle& app, const base::ipc::IpcCall& call);

}  // namespace zorvane::commands
