#pragma once
// The text recognition commands.
#include "native/commands/command.hpp"

namespace zorvane::commands {

CommandResult ocr_page(CommandContext& ctx);
CommandResult read_ocr_lines(CommandContext& ctx);

}  // namespace zorvane::commands
