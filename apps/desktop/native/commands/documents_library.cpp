// The commands on books already in the library.
#include "native/commands/documents.hpp"
#include "native/documents/library.hpp"
#include "native/documents/meta_update.hpp"

namespace zorvane::commands {
namespace {

// The JSON null answer shared by commands that succeed with nothing to return.
Answer null_answer() { return Answer(base::OrderedJson(nullptr)); }

}  // namespace

// The list is produced as ready JSON text and sent wrapped in JsonText.
CommandResult list_documents(CommandContext& ctx) {
  return Answer(JsonText{ZV_TRY(documents::list_documents_text(ctx.state))});
}

CommandResult reopen_document(CommandContext& ctx) {
  const std::string id = ZV_TRY(arg_string(ctx.call, "id"));
  auto opened = ZV_TRY(documents::reopen_document(ctx.state, id));
  return Answer(documents::write_opened_document_json(opened));
}

CommandResult get_last_document(CommandContext& ctx) {
  auto opened = ZV_TRY(documents::last_document(ctx.state));
  // No last book to show (unset, turned off in settings, file gone or unknown id, per the tests)
  // answers null rather than an error.
  if (!opened) return null_answer();
  return Answer(documents::write_opened_document_json(*opened));
}

CommandResult close_document(CommandContext& ctx) {
  // Clears the recorded last book and stores the settings even when nothing was open.
  ZV_CHECK(documents::set_last_document(ctx.state, std::nullopt));
  return null_answer();
}

// Removing an id that names no book still answers null.
CommandResult remove_document(CommandContext& ctx) {
  const std::string id = ZV_TRY(arg_string(ctx.call, "id"));
  ZV_CHECK(documents::remove_document(ctx.state, id));
  return null_answer();
}

CommandResult save_thumbnail(CommandContext& ctx) {
  const std::string id = ZV_TRY(arg_string(ctx.call, "id"));
  const std::string data_url = ZV_TRY(arg_string(ctx.call, "dataUrl"));
  ZV_CHECK(documents::save_thumbnail(ctx.state, id, data_url));
  return null_answer();
}

CommandResult update_document_meta(CommandContext& ctx) {
  const base::Json& arg = arg_value(ctx.call, "update");
  // A missing or null update is refused as an invalid argument, not reported as an error.
  if (arg.is_null()) {
    return base::err(Failure(invalid_arg(
        ctx.call, "update", "command update_document_meta missing required key update")));
  }
  auto update = documents::read_document_meta_update_json(arg);
  // A record that fails to parse is also refused as invalid args for update, carrying the parser's
  // message.
  if (!update) return base::err(Failure(invalid_arg(ctx.call, "update", update.error())));
  // An id that names no book fails here as not_found.
  const auto book = ZV_TRY(documents::update_document_meta(ctx.state, *update));
  return Answer(documents::document_to_json(book));
}

// The file's bytes go out as a Bytes answer; a book marked removed can still be read.
CommandResult read_document_bytes(CommandContext& ctx) {
  const std::string id = ZV_TRY(arg_string(ctx.call, "id"));
  Bytes bytes = ZV_TRY(documents::read_document_bytes(ctx.app, ctx.state, id));
  return Answer(std::move(bytes));
}

}  // namespace zorvane::commands
