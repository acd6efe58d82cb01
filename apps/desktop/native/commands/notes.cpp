#include "native/study/notes.hpp"
#include "native/commands/study.hpp"
#include "native/commands/study_args.hpp"

namespace zorvane::commands {

CommandResult list_notes(CommandContext& ctx) {
  auto document_id = ZV_TRY(arg_string(ctx.call, "documentId"));
  return answer_text(study::list_notes(ctx.state, document_id), study::notes_list_text);
}

CommandResult create_note(CommandContext& ctx) {
  auto request = ZV_TRY(arg_record(ctx.call, "note", study::read_create_note_request));
  return answer_with(study::create_note(ctx.state, request), study::note_to_json);
}

CommandResult update_note(CommandContext& ctx) {
  auto id = ZV_TRY(arg_string(ctx.call, "id"));
  auto body = ZV_TRY(arg_string(ctx.call, "body"));
  return answer_with(study::update_note(ctx.state, id, body), study::note_to_json);
}

CommandResult delete_note(CommandContext& ctx) {
  auto id = ZV_TRY(arg_string(ctx.call, "id"));
  return answer_null(study::delete_note(ctx.state, id));
}

}  // namespace zorvane::commands
