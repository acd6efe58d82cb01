/*
 * Text recognition commands. ocr_page and read_ocr_lines each read a request record from the
 * call's "req" argument and pass it to the ocr feature with the app state. A shared helper then
 * turns the result into JSON or a failure. warm_up_ocr starts the recogniser's warm-up on a
 * background thread and answers null without waiting for it.
 */
#include "native/commands/ocr.hpp"

#include <system_error>

#include "base/log.hpp"

#include "native/commands/study_args.hpp"
#include "native/ocr/ocr_warm_up.hpp"
#include "native/ocr/page_reading.hpp"

namespace zorvane::commands {

namespace {

CommandResult result_answer(AppResult<ocr::OcrResult> r) {
  if (!r) return base::err(Failure(std::move(r).error()));
  return Answer(ocr::ocr_result_to_json(*r));
}

}  // namespace

CommandResult ocr_page(CommandContext& ctx) {
  auto req = ZV_TRY(arg_record(ctx.call, "req", ocr::read_ocr_request));
  return result_answer(ocr::ocr_page(ctx.app, ctx.state, req));
}

CommandResult read_ocr_lines(CommandContext& ctx) {
  auto req = ZV_TRY(arg_record(ctx.call, "req", ocr::read_ocr_read_request));
  return result_answer(ocr::read_ocr_lines(ctx.state, req));
}

CommandResult warm_up_ocr(AppHandle& app, const base::ipc::IpcCall&) {
  try {
    app.start_warm_up([&app] { warm_up_text_recognition(app); });
  } catch (const std::system_error& e) {
    // If the thread cannot be started, the failure is only logged, and the command still answers
    // null.
    ZV_WARN("zorvane_lib::ocr", "recogniser warm-up thread not started",
            {base::log::plain("error", e.what())});
  }
  return Answer(base::OrderedJson(nullptr));
}

}  // namespace zorvane::commands
