#include "native/study/folders.hpp"
#include "native/commands/study.hpp"
#include "native/commands/study_args.hpp"
#include "native/documents/document.hpp"

namespace zorvane::commands {

CommandResult list_folders(CommandContext& ctx) {
  return answer_with(study::list_folders(ctx.state), [](const auto& folders) {
    base::OrderedJson list = base::OrderedJson::array();
    for (const auto& f : folders) list.push_back(study::folder_to_json(f));
    return list;
  });
}

CommandResult create_folder(CommandContext& ctx) {
  auto name = ZV_TRY(arg_string(ctx.call, "name"));
  return answer_with(study::create_folder(ctx.state, name), study::folder_to_json);
}

CommandResult rename_folder(CommandContext& ctx) {
  auto id = ZV_TRY(arg_string(ctx.call, "id"));
  auto name = ZV_TRY(arg_string(ctx.call, "name"));
  return answer_with(study::rename_folder(ctx.state, id, name), study::folder_to_json);
}

CommandResult delete_folder(CommandContext& ctx) {
  auto id = ZV_TRY(arg_string(ctx.call, "id"));
  return answer_null(study::delete_folder(ctx.state, id));
}

CommandResult move_to_folder(CommandContext& ctx) {
  auto document_id = ZV_TRY(arg_string(ctx.call, "documentId"));
  auto folder_id = ZV_TRY(arg_optional_string(ctx.call, "folderId"));
  return answer_with(study::move_to_folder(ctx.state, document_id, folder_id),
                     documents::document_to_json);
}

}  // namespace zorvane::commands
