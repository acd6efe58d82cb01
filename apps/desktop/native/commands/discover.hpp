#pragma once
// The book finder's commands: search, covers, downloads and language packs.
#include "native/commands/command.hpp"

namespace zorvane::commands {

CommandResult search_books(CommandContext& ctx);
CommandResult book_cover(CommandContext& ctx);
CommandResult download_book(CommandContext& ctx);
CommandResult cancel_book_download(CommandContext& ctx);
CommandResult download_starter_book(CommandContext& ctx);
CommandResult list_language_packs(CommandContext& ctx);

}  // namespace zorvane::commands
