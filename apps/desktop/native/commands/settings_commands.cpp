#include "native/commands/handlers.hpp"
#include "native/settings.hpp"
#include "native/state.hpp"

namespace zorvane::commands {

CommandResult get_settings(CommandContext& ctx) {
  auto settings = load_settings(ctx.state);
  if (!settings) return base::err(Failure(std::move(settings).error()));
  return Answer(settings_to_json(*settings));
}

CommandResult save_settings(CommandContext& ctx) {
  const base::Json& arg = arg_value(ctx.call, "settings");
  if (arg.is_null()) {
    return base::err(Failure(invalid_arg(ctx.call, "settings",
                                         "command save_settings missing required key settings")));
  }
  auto incoming = read_settings_json(arg);
  if (!incoming) return base::err(Failure(invalid_arg(ctx.call, "settings", incoming.error())));
  // The last book is recorded by opening books, never by the settings dialog.
  auto stored = update_settings(ctx.state, [&](Settings& s) {
    auto last = std::move(s.library.lastDocumentId);
    s = std::move(*incoming);
    s.library.lastDocumentId = std::move(last);
  });
  if (!stored) return base::err(Failure(std::move(stored).error()));
  return Answer(settings_to_json(*stored));
}

}  // namespace zorvane::commands
