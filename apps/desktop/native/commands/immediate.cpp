// The six commands answered at once on the thread that delivered the call.
#include <system_error>

#include <fmt/format.h>

#include "base/log.hpp"
#include "base/text.hpp"
#include "native/commands/handlers.hpp"
#include "native/ocr/ocr_warm_up.hpp"
#include "native/core/state.hpp"
#include "native/tutor/live_session.hpp"

namespace zorvane::commands {

namespace {

void refuse(base::ipc::IpcCall& call, const Failure& failure) {
  if (auto* r = std::get_if<Refusal>(&failure)) {
    call.reply->refuse(r->text);
  } else {
    call.reply->error(app_error_to_json(std::get<AppError>(failure)));
  }
}

std::string loggable(std::string_view message) {
  if (message.size() <= kClientLogMaxBytes) return std::string(message);
  return fmt::format("{}… [cut: {} bytes in all]",
                     base::text::cut_bytes(message, kClientLogMaxBytes), message.size());
}

}  // namespace

void client_log(AppHandle&, base::ipc::IpcCall& call) {
  auto level = arg_string(call, "level");
  if (!level) return refuse(call, level.error());
  auto message = arg_string(call, "message");
  if (!message) return refuse(call, message.error());
  using base::log::Level;
  Level at = *level == "warn" ? Level::Warn : *level == "error" ? Level::Error : Level::Info;
  ZV_LOG(at, "webview", loggable(*message));
  call.reply->ok(nullptr);
}

void warm_up_ocr(AppHandle& app, base::ipc::IpcCall& call) {
  try {
    app.start_warm_up([&app] { warm_up_text_recognition(app); });
  } catch (const std::system_error& e) {
    ZV_WARN("zorvane_lib::ocr", "recogniser warm-up thread not started",
            {base::log::plain("error", e.what())});
  }
  call.reply->ok(nullptr);
}

void live_tutor_send(AppHandle& app, base::ipc::IpcCall& call) {
  auto state = app.state();
  if (!state) return call.reply->refuse(base::ipc::state_not_managed(call.name));
  if (!call.args.is_object() || !call.args.contains("message")) {
    return refuse(call, Failure(invalid_arg(call, "message",
                                            "command live_tutor_send missing required key message")));
  }
  auto sent = tutor::send_to_live_session(*state, call.args["message"].dump());
  if (!sent) return call.reply->error(app_error_to_json(std::move(sent).error()));
  call.reply->ok(nullptr);
}

void live_tutor_stop(AppHandle& app, base::ipc::IpcCall& call) {
  auto state = app.state();
  if (!state) return call.reply->refuse(base::ipc::state_not_managed(call.name));
  auto stopped = tutor::stop_live_sessions(*state);
  if (!stopped) return call.reply->error(app_error_to_json(std::move(stopped).error()));
  call.reply->ok(nullptr);
}

void installed_from_store(AppHandle&, base::ipc::IpcCall& call) { call.reply->ok(false); }

void move_app_to_background(AppHandle&, base::ipc::IpcCall& call) { call.reply->ok(nullptr); }

}  // namespace zorvane::commands
