#include "native/library/notes.hpp"
#include "native/commands/study.hpp"
#include "native/commands/study_args.hpp"

namespace zorvane::commands {

using study::answer_null;
using study::answer_with;

CommandResult list_notes(CommandContext& ctx) {
  auto document_id = ZV_TRY(arg_string(ctx.call, "documentId"));
  return answer_with(library::list_notes(ctx.state, document_id), [](const auto& notes) {
    base::OrderedJson list = base::OrderedJson::array();
    for (const auto& n : notes) list.push_back(library::note_to_json(n));
    return list;
  });
}

CommandResult create_note(CommandContext& ctx) {
  auto request = ZV_TRY(study::arg_record(ctx.call, "note", library::read_create_note_request));
  return answer_with(library::create_note(ctx.state, request), library::note_to_json);
}

CommandResult update_note(CommandContext& ctx) {
  auto id = ZV_TRY(arg_string(ctx.call, "id"));
  auto body = ZV_TRY(arg_string(ctx.call, "body"));
  return answer_with(library::update_note(ctx.state, id, body), library::note_to_json);
}

CommandResult delete_note(CommandContext& ctx) {
  auto id = ZV_TRY(arg_string(ctx.call, "id"));
  return answer_null(library::delete_note(ctx.state, id));
}

}  // namespace zorvane::commands
