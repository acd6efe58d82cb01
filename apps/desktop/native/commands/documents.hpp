#pragma once
// The library's commands: opening books, the list and its changes, a book's
// bytes and its reading position. The dispatcher's table names them.
#include "native/commands/command.hpp"

namespace zorvane::commands {

CommandResult open_document(CommandContext& ctx);
CommandResult take_pending_files(CommandContext& ctx);
CommandResult reopen_document(CommandContext& ctx);
CommandResult get_last_document(CommandContext& ctx);
CommandResult close_document(CommandContext& ctx);
CommandResult read_document_bytes(CommandContext& ctx);
CommandResult list_documents(CommandContext& ctx);
CommandResult update_document_meta(CommandContext& ctx);
CommandResult save_thumbnail(CommandContext& ctx);
CommandResult remove_document(CommandContext& ctx);
CommandResult save_reading_progress(CommandContext& ctx);

}  // namespace zorvane::commands
