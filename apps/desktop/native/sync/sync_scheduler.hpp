#pragma once
// The background sync task: every 2 seconds, or at once when the window gains
// focus, it decides whether a sync pass is due and runs it.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "native/app_base/error.hpp"
#include "native/core/app_handle.hpp"
#include "native/core/notify.hpp"
#include "native/sync/sync_pass.hpp"

namespace zorvane {

struct AppState;

inline constexpr std::chrono::seconds kSyncTick{2};

// What one tick decides, from the values kept between ticks.
class SyncSchedule {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  // `outbox_max`: the outbox's highest sequence number, nullopt when it is empty
  // or could not be read. True when a pass is due; the caller then reports its
  // start with pass_started.
  bool should_run(bool woken, std::optional<std::int64_t> outbox_max, TimePoint now);
  void pass_started(TimePoint now) { last_pass_start_ = now; }

 private:
  std::optional<TimePoint> last_pass_start_;
  bool had_entries_ = false;
  std::int64_t last_max_ = 0;
};

// What the task uses of the world, replaceable so tests run on a virtual clock.
struct SyncTaskHooks {
  // The monotonic clock.
  std::function<std::chrono::steady_clock::time_point()> now;
  // Waits at most `timeout` for a signal on `wakeup`; true when the signal ended the wait.
  std::function<bool(Notify& wakeup, std::chrono::steady_clock::duration timeout)> wait;
  std::function<AppResult<sync::SyncReport>(AppState&)> run_pass;
  std::function<void(AppHandle&, const sync::SyncReport&)> emit;
};

// The steady clock, the state's notification, run_sync_pass and emit_sync_applied.
SyncTaskHooks default_sync_task_hooks();

// The outbox's highest sequence number; nullopt when it is empty, its lock is
// poisoned or the query fails.
std::optional<std::int64_t> outbox_max_seq(AppState& state);

// Ticks until the app shuts down (AppHandle::stopping).
void background_sync_task(AppHandle& app, const SyncTaskHooks& hooks = default_sync_task_hooks());

// Starts background_sync_task on the runtime; it is neither awaited nor kept.
void start_background_sync_task(AppHandle& app);
void start_background_sync_task(AppHandle& app, SyncTaskHooks hooks);

}  // namespace zorvane
