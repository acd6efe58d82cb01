#include "native/sync/sync_scheduler.hpp"

#include <exception>

#include "base/log.hpp"
#include "native/core/state.hpp"
#include "native/database/rows.hpp"

namespace zorvane {

namespace {

constexpr std::string_view kSchedulerTarget = "zorvane_lib";

// Failures that only say the device cannot sync right now.
bool expected_failure(const AppError& e) {
  const std::string kind = app_error_kind(e);
  return kind == "offline" || kind == "signed_out" || kind == "update_required";
}

}  // namespace

bool SyncSchedule::should_run(bool woken, std::optional<std::int64_t> outbox_max, TimePoint now) {
  const bool quiet = outbox_max && had_entries_ && *outbox_max == last_max_;
  had_entries_ = outbox_max.has_value();
  if (outbox_max) last_max_ = *outbox_max;
  if (woken || quiet || !last_pass_start_) return true;
  // Whole seconds, so 29.9 s is not yet due.
  return std::chrono::floor<std::chrono::seconds>(now - *last_pass_start_).count() > 29;
}

SyncTaskHooks default_sync_task_hooks() {
  return SyncTaskHooks{
      .now = [] { return std::chrono::steady_clock::now(); },
      .wait = [](Notify& wakeup,
                 std::chrono::steady_clock::duration timeout) { return wakeup.wait_for(timeout); },
      .run_pass = [](AppState& state) { return sync::run_sync_pass(state); },
      .emit = [](AppHandle& app,
                 const sync::SyncReport& report) { sync::emit_sync_applied(app, report); },
  };
}

std::optional<std::int64_t> outbox_max_seq(AppState& state) {
  auto db = state.db.lock();
  if (!db) return std::nullopt;
  auto statement = database::prepare(**db, "SELECT max(seq) FROM sync_outbox");
  if (!statement) return std::nullopt;
  auto row = database::read_first_row<std::optional<std::int64_t>>(*statement,
                                                                   database::optional_i64_column);
  if (!row || !*row) return std::nullopt;
  return **row;
}

void background_sync_task(AppHandle& app, const SyncTaskHooks& hooks) {
  SyncSchedule schedule;
  while (!app.stopping()) {
    auto state = app.state();
    if (!state) return;
    const bool woken = hooks.wait(state->sync_wakeup, kSyncTick);
    if (app.stopping()) return;
    const auto outbox_max = outbox_max_seq(*state);
    if (!schedule.should_run(woken, outbox_max, hooks.now())) continue;

    schedule.pass_started(hooks.now());
    AppResult<sync::SyncReport> report = base::err(AppError::internal("sync pass did not answer"));
    // A library exception must not end the task, nor the runtime's thread.
    try {
      report = hooks.run_pass(*state);
    } catch (const std::exception& e) {
      report = base::err(AppError::internal(e.what()));
    }
    if (report) {
      // A pass nobody asked for has no answer to carry what it gave up: the event carries it.
      if (report->failure) {
        ZV_WARN(kSchedulerTarget, "sync gave something up",
                {base::log::text("kind", app_error_kind(*report->failure)),
                 base::log::plain("error", app_error_message(*report->failure))});
      }
      hooks.emit(app, *report);
    } else if (!expected_failure(report.error())) {
      ZV_WARN(kSchedulerTarget, "sync failed",
              {base::log::text("kind", app_error_kind(report.error())),
               base::log::plain("error", app_error_message(report.error()))});
    }
  }
}

void start_background_sync_task(AppHandle& app) {
  start_background_sync_task(app, default_sync_task_hooks());
}

void start_background_sync_task(AppHandle& app, SyncTaskHooks hooks) {
  // A pass blocks on the network and on sync_lock: it runs on the blocking pool so
  // it never holds one of the few command workers.
  app.runtime().spawn_blocking(
      [&app, hooks = std::move(hooks)] { background_sync_task(app, hooks); });
}

}  // namespace zorvane
