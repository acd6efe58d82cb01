#include "native/library/saved.hpp"
#include "native/commands/study.hpp"
#include "native/commands/study_args.hpp"

namespace zorvane::commands {

using study::answer_null;
using study::answer_with;

CommandResult save_sentence(CommandContext& ctx) {
  auto request =
      ZV_TRY(study::arg_record(ctx.call, "sentence", library::read_save_sentence_request));
  return answer_with(library::save_sentence(ctx.state, request), [](const auto& saved) {
    return saved ? library::saved_sentence_to_json(*saved) : base::OrderedJson(nullptr);
  });
}

CommandResult list_saved(CommandContext& ctx) {
  auto document_id = ZV_TRY(arg_string(ctx.call, "documentId"));
  return answer_with(library::list_saved(ctx.state, document_id), library::saved_list_to_json);
}

CommandResult delete_sentence(CommandContext& ctx) {
  auto id = ZV_TRY(arg_string(ctx.call, "id"));
  return answer_null(library::delete_sentence(ctx.state, id));
}

}  // namespace zorvane::commands
