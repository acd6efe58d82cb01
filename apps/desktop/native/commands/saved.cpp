/*
 * Saved-sentence commands. Each reads its arguments, and ZV_TRY refuses the call when one is
 * missing or malformed. It then calls the study feature and writes the result as JSON.
 */
#include "native/study/saved.hpp"
#include "native/commands/study.hpp"
#include "native/commands/study_args.hpp"

namespace zorvane::commands {

CommandResult save_sentence(CommandContext& ctx) {
  auto request = ZV_TRY(arg_record(ctx.call, "sentence", study::read_save_sentence_request));
  return answer_with(study::save_sentence(ctx.state, request), [](const auto& saved) {
    // A save that yields no record answers null, as happens when storing translations is switched
    // off.
    return saved ? study::saved_sentence_to_json(*saved) : base::OrderedJson(nullptr);
  });
}

CommandResult list_saved(CommandContext& ctx) {
  auto document_id = ZV_TRY(arg_string(ctx.call, "documentId"));
  return answer_with(study::list_saved(ctx.state, document_id), study::saved_list_to_json);
}

CommandResult delete_sentence(CommandContext& ctx) {
  auto id = ZV_TRY(arg_string(ctx.call, "id"));
  return answer_null(study::delete_sentence(ctx.state, id));
}

}  // namespace zorvane::commands
