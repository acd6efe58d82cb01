// The app's own commands answered at once on the thread that delivered the call (the
// features' own ones live beside their tasks).
#include <fmt/format.h>

#include "base/log.hpp"
#include "base/text.hpp"
#include "native/commands/handlers.hpp"

namespace zorvane::commands {

namespace {

std::string loggable(std::string_view message) {
  if (message.size() <= kClientLogMaxBytes) return std::string(message);
  return fmt::format("{}… [cut: {} bytes in all]",
                     base::text::cut_bytes(message, kClientLogMaxBytes), message.size());
}

}  // namespace

CommandResult client_log(AppHandle&, const base::ipc::IpcCall& call) {
  auto level = ZV_TRY(arg_string(call, "level"));
  auto message = ZV_TRY(arg_string(call, "message"));
  using base::log::Level;
  Level at = level == "warn" ? Level::Warn : level == "error" ? Level::Error : Level::Info;
  ZV_LOG(at, "webview", loggable(message));
  return Answer(base::OrderedJson(nullptr));
}

CommandResult installed_from_store(AppHandle&, const base::ipc::IpcCall&) {
  return Answer(base::OrderedJson(false));
}

CommandResult move_app_to_background(AppHandle&, const base::ipc::IpcCall&) {
  return Answer(base::OrderedJson(nullptr));
}

}  // namespace zorvane::commands
