/*
 * Implements save_reading_progress: the required progress argument is parsed into a record, parse
 * failures are refused as invalid args, and the stored record answers null.
 */
#include "native/commands/documents.hpp"
#include "native/documents/progress.hpp"

namespace zorvane::commands {

CommandResult save_reading_progress(CommandContext& ctx) {
  const base::Json& arg = arg_value(ctx.call, "progress");
  if (arg.is_null()) {
    return base::err(Failure(invalid_arg(
        ctx.call, "progress", "command save_reading_progress missing required key progress")));
  }
  auto progress = documents::read_reading_progress_json(arg);
  if (!progress) return base::err(Failure(invalid_arg(ctx.call, "progress", progress.error())));
  ZV_CHECK(documents::save_reading_progress(ctx.state, std::move(*progress)));
  return Answer(base::OrderedJson(nullptr));
}

}  // namespace zorvane::commands
