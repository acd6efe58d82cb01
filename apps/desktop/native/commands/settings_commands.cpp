/*
 * Settings commands. get_settings loads the stored settings and answers them as JSON.
 * save_settings checks and parses the "settings" argument, stores it, and answers what was
 * actually stored.
 */
#include "native/commands/handlers.hpp"
#include "native/core/settings.hpp"
#include "native/core/state.hpp"

namespace zorvane::commands {

CommandResult get_settings(CommandContext& ctx) {
  auto settings = load_settings(ctx.state);
  if (!settings) return base::err(Failure(std::move(settings).error()));
  return Answer(settings_to_json(*settings));
}

CommandResult save_settings(CommandContext& ctx) {
  const base::Json& arg = arg_value(ctx.call, "settings");
  // An absent or null argument is refused before parsing, so nothing is written.
  if (arg.is_null()) {
    return base::err(Failure(
        invalid_arg(ctx.call, "settings", "command save_settings missing required key settings")));
  }
  auto incoming = read_settings_json(arg);
  if (!incoming) return base::err(Failure(invalid_arg(ctx.call, "settings", incoming.error())));
  auto stored = save_user_settings(ctx.state, std::move(*incoming));
  if (!stored) return base::err(Failure(std::move(stored).error()));
  // The answer comes from the stored value, which can differ from the input: the stored
  // lastDocumentId is kept.
  return Answer(settings_to_json(*stored));
}

}  // namespace zorvane::commands
