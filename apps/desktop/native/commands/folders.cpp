#include "native/library/folders.hpp"
#include "native/commands/study.hpp"
#include "native/commands/study_args.hpp"
#include "native/documents/document.hpp"
#include "native/state.hpp"

namespace zorvane::commands {

using study::answer_null;
using study::answer_with;

CommandResult list_folders(CommandContext& ctx) {
  return answer_with(library::list_folders(ctx.state), [](const auto& folders) {
    base::OrderedJson list = base::OrderedJson::array();
    for (const auto& f : folders) list.push_back(library::folder_to_json(f));
    return list;
  });
}

CommandResult create_folder(CommandContext& ctx) {
  auto name = ZV_TRY(arg_string(ctx.call, "name"));
  return answer_with(library::create_folder(ctx.state, name), library::folder_to_json);
}

CommandResult rename_folder(CommandContext& ctx) {
  auto id = ZV_TRY(arg_string(ctx.call, "id"));
  auto name = ZV_TRY(arg_string(ctx.call, "name"));
  return answer_with(library::rename_folder(ctx.state, id, name), library::folder_to_json);
}

CommandResult delete_folder(CommandContext& ctx) {
  auto id = ZV_TRY(arg_string(ctx.call, "id"));
  return answer_null(library::delete_folder(ctx.state, id));
}

namespace {

AppResult<documents::Document> find_document(AppState& state, std::string_view id) {
  auto db = ZV_TRY(lock_db(state));
  return documents::get_document(*db, id);
}

AppResult<documents::Document> move_book(AppState& state, const std::string& document_id,
                                         const std::optional<std::string>& folder_id) {
  if (folder_id) ZV_CHECK(library::get_folder(state, *folder_id));
  ZV_CHECK(find_document(state, document_id));
  ZV_CHECK(library::place_in_folder(state, document_id, folder_id));
  return find_document(state, document_id);
}

}  // namespace

CommandResult move_to_folder(CommandContext& ctx) {
  auto document_id = ZV_TRY(arg_string(ctx.call, "documentId"));
  auto folder_id = ZV_TRY(arg_optional_string(ctx.call, "folderId"));
  return answer_with(move_book(ctx.state, document_id, folder_id), documents::document_to_json);
}

}  // namespace zorvane::commands
