/*
 * Live tutor commands. live_tutor checks an optional start object, opens the onEvent channel and
 * runs the session until it ends, then answers null. The send and stop commands work on the app
 * state directly, answer at once, and refuse when no state is managed.
 */
#include "native/commands/tutor.hpp"

#include "native/tutor/live_session.hpp"

namespace zorvane::commands {

std::uint64_t number_live_tutor(AppHandle& app) {
  auto state = app.state();
  // Gives zero when no state is registered yet.
  return state ? tutor::number_live_session(*state) : 0;
}

CommandResult live_tutor(CommandContext& ctx) {
  base::Json start = arg_value(ctx.call, "start");
  // A missing start is allowed; anything other than an object is refused, naming its JSON type.
  if (!start.is_null() && !start.is_object()) {
    return base::err(Failure(invalid_arg(
        ctx.call, "start", "expected an object, found " + base::json_type_name(start))));
  }
  auto channel = ZV_TRY(ctx.channel("onEvent"));
  auto ran = tutor::run_live_session(ctx.state, std::move(start), *channel, ctx.ticket);
  if (!ran) return base::err(Failure(std::move(ran).error()));
  return Answer(base::OrderedJson(nullptr));
}

CommandResult live_tutor_send(AppHandle& app, const base::ipc::IpcCall& call) {
  auto state = app.state();
  if (!state) return base::err(Failure(Refusal{base::ipc::state_not_managed(call.name)}));
  if (!call.args.is_object() || !call.args.contains("message")) {
    return base::err(Failure(
        invalid_arg(call, "message", "command live_tutor_send missing required key message")));
  }
  // The message is passed as its JSON text, so any JSON value, null included, is forwarded as is.
  auto sent = tutor::send_to_live_session(*state, call.args["message"].dump());
  if (!sent) return base::err(Failure(std::move(sent).error()));
  return Answer(base::OrderedJson(nullptr));
}

CommandResult live_tutor_stop(AppHandle& app, const base::ipc::IpcCall& call) {
  auto state = app.state();
  if (!state) return base::err(Failure(Refusal{base::ipc::state_not_managed(call.name)}));
  auto stopped = tutor::stop_live_sessions(*state);
  if (!stopped) return base::err(Failure(std::move(stopped).error()));
  return Answer(base::OrderedJson(nullptr));
}

}  // namespace zorvane::commands
