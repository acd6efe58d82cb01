/*
 * Vocabulary commands. Each reads its arguments and refuses the call when one is missing or
 * wrongly typed. It then calls the study vocabulary feature and answers the result. Single entries
 * are built as JSON objects, while the listing is written straight to JSON text.
 */
#include "native/study/vocabulary.hpp"
#include "native/commands/study.hpp"
#include "native/commands/study_args.hpp"

namespace zorvane::commands {

CommandResult save_vocabulary(CommandContext& ctx) {
  auto request = ZV_TRY(arg_record(ctx.call, "entry", study::read_save_vocabulary_request));
  return answer_with(study::save_vocabulary(ctx.state, request), study::vocabulary_entry_to_json);
}

CommandResult list_vocabulary(CommandContext& ctx) {
  // Both filters are optional, and an absent or null value means no filtering by that field.
  auto language = ZV_TRY(arg_optional_string(ctx.call, "language"));
  auto query = ZV_TRY(arg_optional_string(ctx.call, "query"));
  return answer_text(study::list_vocabulary(ctx.state, language, query),
                     study::vocabulary_list_text);
}

CommandResult set_vocabulary_familiarity(CommandContext& ctx) {
  auto id = ZV_TRY(arg_string(ctx.call, "id"));
  auto familiarity = ZV_TRY(arg_string(ctx.call, "familiarity"));
  return answer_with(study::set_vocabulary_familiarity(ctx.state, id, familiarity),
                     study::vocabulary_entry_to_json);
}

CommandResult update_vocabulary_notes(CommandContext& ctx) {
  auto id = ZV_TRY(arg_string(ctx.call, "id"));
  // An absent notes argument clears the entry's notes rather than leaving them unchanged.
  auto notes = ZV_TRY(arg_optional_string(ctx.call, "notes"));
  return answer_with(study::update_vocabulary_notes(ctx.state, id, notes),
                     study::vocabulary_entry_to_json);
}

CommandResult delete_vocabulary(CommandContext& ctx) {
  auto id = ZV_TRY(arg_string(ctx.call, "id"));
  return answer_null(study::delete_vocabulary(ctx.state, id));
}

}  // namespace zorvane::commands
