/*
 * Declares the study command bodies, each taking a CommandContext and answering a CommandResult.
 * They are grouped by record kind and defined in separate sources: saved sentences in saved.cpp,
 * vocabulary in vocabulary.cpp.
 */
#pragma once
// Command bodies of the study records: folders, notes, saved sentences, vocabulary.
#include "native/commands/command.hpp"

namespace zorvane::commands {

CommandResult list_folders(CommandContext& ctx);
CommandResult create_folder(CommandContext& ctx);
CommandResult rename_folder(CommandContext& ctx);
CommandResult delete_folder(CommandContext& ctx);
// move_to_folder answers the moved document's full record, not the folder.
CommandResult move_to_folder(CommandContext& ctx);

CommandResult list_notes(CommandContext& ctx);
CommandResult create_note(CommandContext& ctx);
CommandResult update_note(CommandContext& ctx);
CommandResult delete_note(CommandContext& ctx);

CommandResult save_sentence(CommandContext& ctx);
CommandResult list_saved(CommandContext& ctx);
CommandResult delete_sentence(CommandContext& ctx);

CommandResult save_vocabulary(CommandContext& ctx);
CommandResult list_vocabulary(CommandContext& ctx);
CommandResult set_vocabulary_familiarity(CommandContext& ctx);
CommandResult update_vocabulary_notes(CommandContext& ctx);
CommandResult delete_vocabulary(CommandContext& ctx);

}  // namespace zorvane::commands
