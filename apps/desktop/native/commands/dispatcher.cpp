/*
 * The table of commands the app answers, and the dispatch that runs them. dispatch_command looks a
 * name up in the table and queues the work behind app start-up. Once the state exists, an
 * immediate handler answers at once; otherwise an optional prepare step takes a ticket, and the
 * task runs on the lane its spec names. run_task_command builds the CommandContext, catches
 * standard exceptions from the body, and deliver maps the answer or failure onto the call's reply.
 */
#include "native/commands/dispatcher.hpp"

#include <array>
#include <exception>

#include "base/log.hpp"
#include "native/commands/account.hpp"
#include "native/commands/ai.hpp"
#include "native/commands/discover.hpp"
#include "native/commands/documents.hpp"
#include "native/commands/handlers.hpp"
#include "native/commands/keys.hpp"
#include "native/commands/ocr.hpp"
#include "native/commands/study.hpp"
#include "native/commands/sync.hpp"
#include "native/commands/tutor.hpp"
#include "native/core/state.hpp"

namespace zorvane::commands {

namespace {

// Commands that wait on the network, so never on a worker.
constexpr CommandSpec on_own_thread(CommandSpec spec) {
  // The spec is copied with only its lane changed, and the function is constexpr so the table
  // stays a compile-time constant.
  spec.lane = Lane::own_thread;
  return spec;
}
// Same as on_own_thread but for the fetch lane; book_cover is the one entry that uses it.
constexpr CommandSpec as_fetch(CommandSpec spec) {
  spec.lane = Lane::fetches;
  return spec;
}

// Entries that are not wrapped keep CommandSpec's default lane; the "onEvent" strings name the
// channel that a streaming command takes.
constexpr std::array kCommands = {
    CommandSpec{"client_log", client_log},
    CommandSpec{"warm_up_ocr", warm_up_ocr},
    CommandSpec{"live_tutor_send", live_tutor_send},
    CommandSpec{"live_tutor_stop", live_tutor_stop},
    CommandSpec{"installed_from_store", installed_from_store},
    CommandSpec{"move_app_to_background", move_app_to_background},
    CommandSpec{"get_settings", nullptr, get_settings},
    CommandSpec{"save_settings", nullptr, save_settings},
    CommandSpec{"api_key_status", nullptr, api_key_status},
    CommandSpec{"set_api_key", nullptr, set_api_key},
    CommandSpec{"clear_api_key", nullptr, clear_api_key},
    CommandSpec{"open_document", nullptr, open_document},
    CommandSpec{"take_pending_files", nullptr, take_pending_files},
    CommandSpec{"reopen_document", nullptr, reopen_document},
    CommandSpec{"get_last_document", nullptr, get_last_document},
    CommandSpec{"close_document", nullptr, close_document},
    CommandSpec{"read_document_bytes", nullptr, read_document_bytes},
    CommandSpec{"list_documents", nullptr, list_documents},
    CommandSpec{"update_document_meta", nullptr, update_document_meta},
    CommandSpec{"save_thumbnail", nullptr, save_thumbnail},
    CommandSpec{"remove_document", nullptr, remove_document},
    CommandSpec{"save_reading_progress", nullptr, save_reading_progress},
    CommandSpec{"list_folders", nullptr, list_folders},
    CommandSpec{"create_folder", nullptr, create_folder},
    CommandSpec{"rename_folder", nullptr, rename_folder},
    CommandSpec{"delete_folder", nullptr, delete_folder},
    CommandSpec{"move_to_folder", nullptr, move_to_folder},
    CommandSpec{"list_notes", nullptr, list_notes},
    CommandSpec{"create_note", nullptr, create_note},
    CommandSpec{"update_note", nullptr, update_note},
    CommandSpec{"delete_note", nullptr, delete_note},
    CommandSpec{"save_sentence", nullptr, save_sentence},
    CommandSpec{"list_saved", nullptr, list_saved},
    CommandSpec{"delete_sentence", nullptr, delete_sentence},
    CommandSpec{"save_vocabulary", nullptr, save_vocabulary},
    CommandSpec{"list_vocabulary", nullptr, list_vocabulary},
    CommandSpec{"set_vocabulary_familiarity", nullptr, set_vocabulary_familiarity},
    CommandSpec{"update_vocabulary_notes", nullptr, update_vocabulary_notes},
    CommandSpec{"delete_vocabulary", nullptr, delete_vocabulary},
    on_own_thread({"account_status", nullptr, account_status}),
    on_own_thread({"account_start_sign_in", nullptr, account_start_sign_in}),
    on_own_thread({"account_verify_code", nullptr, account_verify_code}),
    on_own_thread({"account_sign_out", nullptr, account_sign_out}),
    on_own_thread({"account_delete", nullptr, account_delete}),
    on_own_thread({"remote_config", nullptr, remote_config}),
    on_own_thread({"send_feedback", nullptr, send_feedback}),
    on_own_thread({"translate_text", nullptr, translate_text, "onEvent"}),
    on_own_thread({"assist", nullptr, assist, "onEvent"}),
    on_own_thread({"analyze_word", nullptr, analyze_word}),
    on_own_thread({"translate_page_image", nullptr, translate_page_image}),
    CommandSpec{"list_conversation", nullptr, list_conversation},
    CommandSpec{"list_page_translations", nullptr, list_page_translations},
    on_own_thread({"live_tutor", nullptr, live_tutor, "onEvent", number_live_tutor}),
    CommandSpec{"ocr_page", nullptr, ocr_page},
    on_own_thread({"read_ocr_lines", nullptr, read_ocr_lines}),
    on_own_thread({"search_books", nullptr, search_books}),
    on_own_thread({"download_book", nullptr, download_book, "onEvent"}),
    CommandSpec{"cancel_book_download", nullptr, cancel_book_download},
    on_own_thread({"list_language_packs", nullptr, list_language_packs}),
    on_own_thread({"download_starter_book", nullptr, download_starter_book, "onEvent"}),
    as_fetch({"book_cover", nullptr, book_cover}),
    on_own_thread({"sync_now", nullptr, sync_now}),
    on_own_thread({"sync_status", nullptr, sync_status}),
    on_own_thread({"set_book_sync", nullptr, set_book_sync}),
};
// Adding or removing an entry fails to compile until this count is changed with it.
static_assert(kCommands.size() == 64);

// The three answer kinds map to ok, ok_text and ok_bytes; a Refusal goes out as its plain text,
// and an AppError goes out in its JSON form.
void deliver(base::ipc::Reply& reply, CommandResult result) {
  if (result) {
    if (auto* json = std::get_if<base::OrderedJson>(&*result)) {
      reply.ok(std::move(*json));
    } else if (auto* text = std::get_if<JsonText>(&*result)) {
      reply.ok_text(std::move(*text));
    } else {
      reply.ok_bytes(std::move(std::get<Bytes>(*result)));
    }
    return;
  }
  auto& failure = result.error();
  if (auto* refusal = std::get_if<Refusal>(&failure)) {
    reply.refuse(std::move(refusal->text));
  } else {
    reply.error(app_error_to_json(std::move(std::get<AppError>(failure))));
  }
}

}  // namespace

// The span views the static table, so it stays valid for the whole program.
std::span<const CommandSpec> command_table() { return kCommands; }

// This is a linear scan over the table: the first entry whose name matches wins, and an unknown
// name gives nullptr.
const CommandSpec* find_command(std::string_view name) {
  for (const auto& spec : kCommands) {
    if (spec.name == name) return &spec;
  }
  return nullptr;
}

void run_task_command(AppHandle& app, const CommandSpec& spec, const base::ipc::IpcCall& call,
                      std::uint64_t ticket) {
  auto state = app.state();
  // With no state the call is refused at once and the body never runs.
  if (!state) {
    call.reply->refuse(base::ipc::state_not_managed(call.name));
    return;
  }
  CommandContext ctx{app, *state, call, ticket};
  // The result starts as an internal error and is replaced either by the body's result or by the
  // caught exception's message.
  CommandResult result = base::err(Failure(AppError::internal("command did not answer")));
  // A library exception must not cross into the runtime's thread.
  try {
    result = spec.task(ctx);
  } catch (const std::exception& e) {
    ZV_ERROR("zorvane_lib::commands", "command failed with an exception",
             {base::log::text("command", call.name), base::log::plain("error", e.what())});
    result = base::err(Failure(AppError::internal(e.what())));
  }
  deliver(*call.reply, std::move(result));
}

// Returns false for an unknown name and leaves that call to the caller. The queued callback
// captures `app` by reference, so the handle must outlive the queued work.
bool dispatch_command(AppHandle& app, base::ipc::IpcCall call) {
  const CommandSpec* spec = find_command(call.name);
  if (!spec) return false;
  // A command that comes while start-up still runs goes on once the state is there; it
  // waits in a queue, never on the caller's thread.
  app.after_setup([&app, spec, call = std::move(call)]() mutable {
    // Immediate handlers run inside the after_setup callback itself and never reach a lane.
    if (spec->immediate) {
      deliver(*call.reply, spec->immediate(app, call));
      return;
    }
    // prepare runs here, before the task is handed to any lane, so tickets follow the order in
    // which calls leave the queue, whatever order the tasks then run in.
    const std::uint64_t ticket = spec->prepare ? spec->prepare(app) : 0;
    // `spec` points into the static table and stays valid on any thread; the call is moved once
    // more into the task.
    auto task = [&app, spec, ticket, call = std::move(call)] {
      run_task_command(app, *spec, call, ticket);
    };
    switch (spec->lane) {
      case Lane::workers:
        app.runtime().spawn(std::move(task));
        break;
      case Lane::own_thread:
        app.runtime().spawn_thread(std::move(task));
        break;
      case Lane::fetches:
        app.runtime().spawn_fetch(std::move(task));
        break;
    }
  });
  return true;
}

}  // namespace zorvane::commands
