/*
 * Sync commands. sync_now runs a sync pass, emits what it applied as an event, and then answers
 * either the pass's failure or its report. sync_status answers the current status. set_book_sync
 * switches syncing for one book and answers the book's record, also emitting a report when the
 * switch produced one.
 */
#include "native/commands/sync.hpp"

#include <optional>
#include <utility>

#include "native/sync/book_sync.hpp"
#include "native/sync/sync_pass.hpp"

namespace zorvane::commands {

CommandResult sync_now(CommandContext& ctx) {
  auto report = sync::run_sync_pass(ctx.state);
  if (!report) return base::err(Failure(std::move(report).error()));
  // What did arrive is told through the event; what this pass gave up is the answer, so the
  // window shows it once.
  std::optional<AppError> failure = std::exchange(report->failure, std::nullopt);
  // The event goes out before the failure check, so changes that did arrive are announced even
  // when the pass also gave up on something.
  sync::emit_sync_applied(ctx.app, *report);
  if (failure) return base::err(Failure(std::move(*failure)));
  return Answer(sync::sync_report_to_json(*report));
}

CommandResult sync_status(CommandContext& ctx) {
  auto status = sync::sync_status(ctx.state);
  if (!status) return base::err(Failure(std::move(status).error()));
  return Answer(std::move(*status));
}

CommandResult set_book_sync(CommandContext& ctx) {
  const std::string id = ZV_TRY(arg_string(ctx.call, "id"));
  const bool enabled = ZV_TRY(arg_bool(ctx.call, "enabled"));
  auto result = sync::set_book_sync(ctx.state, id, enabled);
  if (!result) return base::err(Failure(std::move(result).error()));
  if (result->report) sync::emit_sync_applied(ctx.app, *result->report);
  return Answer(documents::document_to_json(result->document));
}

}  // namespace zorvane::commands
