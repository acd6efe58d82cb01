/*
 * Command bodies for the account, remote configuration and feedback. Each one reads its string
 * arguments with arg_string, calls the matching account function with the app state, and turns
 * that function's AppResult into a CommandResult. Functions that give nothing answer JSON null,
 * and functions that give a value answer the JSON form made by a writer. A feature failure becomes
 * an AppError failure, and a bad argument becomes the refusal that arg_string built.
 */
#include "native/commands/account.hpp"

#include <fmt/format.h>

#include "native/account/account.hpp"
#include "native/account/remote_config.hpp"
#include "native/account/server_request.hpp"

namespace zorvane::commands {

namespace {

// A successful void result still answers JSON null, so the reply carries an ok value rather than
// nothing.
CommandResult null_or_error(AppResult<void> r) {
  if (!r) return base::err(Failure(std::move(r).error()));
  return Answer(base::OrderedJson(nullptr));
}

// `write` gets the success value as an lvalue and must return something an OrderedJson can be
// built from; a failure skips it and passes the AppError on unchanged.
template <class T, class Write>
CommandResult written(AppResult<T> r, Write write) {
  if (!r) return base::err(Failure(std::move(r).error()));
  return Answer(write(*r));
}

}  // namespace

CommandResult account_status(CommandContext& ctx) {
  return written(account::check_account(ctx.state), account::account_status_to_json);
}

CommandResult account_start_sign_in(CommandContext& ctx) {
  auto email = arg_string(ctx.call, "email");
  if (!email) return base::err(std::move(email).error());
  return null_or_error(account::start_sign_in(ctx.state, *email));
}

// Arguments are read in order, so a call missing both keys is refused for email, and the account
// call is never made.
CommandResult account_verify_code(CommandContext& ctx) {
  auto email = arg_string(ctx.call, "email");
  if (!email) return base::err(std::move(email).error());
  auto code = arg_string(ctx.call, "code");
  if (!code) return base::err(std::move(code).error());
  return written(account::verify_code(ctx.state, *email, *code), account::account_to_json);
}

CommandResult account_sign_out(CommandContext& ctx) {
  return null_or_error(account::sign_out(ctx.state));
}

CommandResult account_delete(CommandContext& ctx) {
  return null_or_error(account::delete_account(ctx.state));
}

CommandResult remote_config(CommandContext& ctx) {
  return written(account::fetch_remote_config(ctx.state), account::remote_config_to_json);
}

CommandResult send_feedback(CommandContext& ctx) {
  // null is a feedback value too; only a missing key is refused.
  if (!ctx.call.args.contains("feedback")) {
    // This builds the same refusal text as the shared missing-key reader, because arg_value alone
    // cannot tell a missing key from an explicit null.
    return base::err(Failure(
        invalid_arg(ctx.call, "feedback",
                    fmt::format("command {} missing required key feedback", ctx.call.name))));
  }
  return null_or_error(account::send_feedback(ctx.state, arg_value(ctx.call, "feedback")));
}

}  // namespace zorvane::commands
