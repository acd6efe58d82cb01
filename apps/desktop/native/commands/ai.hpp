/*
 * Dispatcher table entry points; translate_text and assist stream through an onEvent channel,
 * while the others answer once.
 */
#pragma once
// The AI reading commands.
#include "native/commands/command.hpp"

namespace zorvane::commands {

CommandResult translate_text(CommandContext& ctx);
CommandResult assist(CommandContext& ctx);
CommandResult analyze_word(CommandContext& ctx);
CommandResult translate_page_image(CommandContext& ctx);
CommandResult list_conversation(CommandContext& ctx);
CommandResult list_page_translations(CommandContext& ctx);

}  // namespace zorvane::commands
