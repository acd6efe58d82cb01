// Opening a file as a book, and the files the desktop handed over.
#include "native/commands/documents.hpp"
#include "native/documents/library.hpp"
#include "native/documents/opened_files.hpp"

namespace zorvane::commands {

CommandResult open_document(CommandContext& ctx) {
  const std::string path = ZV_TRY(arg_string(ctx.call, "path"));
  auto opened = ZV_TRY(documents::open_document(ctx.app, ctx.state, path));
  return Answer(documents::write_opened_document_json(opened));
}

CommandResult take_pending_files(CommandContext& ctx) {
  auto taken = ZV_TRY(take_pending_files(ctx.state));
  return Answer(base::OrderedJson(std::move(taken)));
}

}  // namespace zorvane::commands
