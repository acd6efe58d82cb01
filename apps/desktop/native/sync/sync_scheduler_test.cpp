#include "native/sync/sync_scheduler.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <future>
#include <stdexcept>

#include "native/core/state.hpp"
#include "native/database/open.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/temp_dir.hpp"

namespace zorvane {
namespace {

using std::chrono::milliseconds;
using TimePoint = SyncSchedule::TimePoint;

const TimePoint kStart = TimePoint{} + std::chrono::hours(1000);

TimePoint at_ms(std::int64_t ms) { return kStart + milliseconds(ms); }

TEST(SyncSchedule, DecidesEachTickByWakeOutboxFirstPassAndElapsedWholeSeconds) {
  const struct {
    std::int64_t ms;
    bool woken;
    std::optional<std::int64_t> outbox_max;
    bool runs;
    const char* why;
  } ticks[] = {
      {2000, false, std::nullopt, true, "first tick: no pass yet"},
      {4000, false, std::nullopt, false, "nothing due"},
      {6000, false, 7, false, "entries appear: not quiet yet"},
      {8000, false, 8, false, "a newer entry: still not quiet"},
      {10000, false, 8, true, "same highest entry as the tick before: quiet"},
      {12000, false, 8, true, "still quiet"},
      {14000, false, std::nullopt, false, "outbox emptied"},
      {16000, false, 8, false, "entries again, but the tick before saw none"},
      {17000, true, 9, true, "woken"},
      {46900, false, std::nullopt, false, "29.9 s after the latest pass"},
      {47000, false, std::nullopt, true, "30 s after the latest pass"},
  };
  SyncSchedule schedule;
  for (const auto& t : ticks) {
    SCOPED_TRACE(t.why);
    const bool runs = schedule.should_run(t.woken, t.outbox_max, at_ms(t.ms));
    EXPECT_EQ(runs, t.runs);
    if (runs) schedule.pass_started(at_ms(t.ms));
  }
}

// The task on a virtual clock: waits end at their 2-second time-out, or at a
// scripted event that signals sync_wakeup; the script's other events change the
// database in between. The task is stopped through AppHandle::shutdown.
class SyncTask : public ::testing::Test {
 protected:
  void SetUp() override {
    auto db = database::open_database(dir_.path() / "reader.db");
    ASSERT_TRUE(db.ok());
    auto state = std::make_shared<AppState>(dir_.path() / "library",
                                            std::make_shared<const base::http::Client>("test"),
                                            std::move(*db), std::vector<std::string>{}, nullptr);
    state_ = state.get();
    app_.manage(std::move(state));
  }

  void at(std::int64_t ms, std::function<void()> action) {
    auto pos = std::upper_bound(events_.begin(), events_.end(), ms,
                                [](std::int64_t t, const Event& e) { return t < e.ms; });
    events_.insert(pos, Event{ms, std::move(action)});
  }
  void wake_at(std::int64_t ms) {
    at(ms, [this] { state_->sync_wakeup.notify_one(); });
  }
  void add_change_at(std::int64_t ms) {
    at(ms, [this] { add_change(); });
  }
  void add_change() {
    auto db = *state_->db.lock();
    auto st = db->prepare("INSERT INTO sync_outbox (tbl, key, op) VALUES ('notes', ?1, 'upsert')");
    st->bind(1, "note-" + std::to_string(++changes_));
    ASSERT_TRUE(st->run().ok());
  }
  void clear_outbox() {
    auto db = *state_->db.lock();
    ASSERT_TRUE(db->exec("DELETE FROM sync_outbox").ok());
  }

  // Runs the task until virtual time `end_ms`; answers the passes' start times in ms.
  std::vector<std::int64_t> run_until(std::int64_t end_ms) {
    end_ms_ = end_ms;
    SyncTaskHooks hooks{
        .now = [this] { return now_; },
        .wait = [this](
                    Notify& wakeup,
                    std::chrono::steady_clock::duration timeout) { return wait(wakeup, timeout); },
        .run_pass = [this](AppState& state) -> AppResult<sync::SyncReport> {
          EXPECT_EQ(&state, state_);
          passes_.push_back(elapsed_ms());
          if (on_pass_) on_pass_();
          if (results_.empty()) return sync::SyncReport{};
          auto r = std::move(results_.front());
          results_.pop_front();
          return r;
        },
        .emit =
            [this](AppHandle& app, const sync::SyncReport& report) {
              EXPECT_EQ(&app, &app_);
              emitted_.push_back(report);
            },
    };
    background_sync_task(app_, hooks);
    return passes_;
  }

  std::int64_t elapsed_ms() const {
    return std::chrono::duration_cast<milliseconds>(now_ - kStart).count();
  }

  bool wait(Notify& wakeup, std::chrono::steady_clock::duration timeout) {
    if (wakeup.wait_for(milliseconds(0))) return true;
    const TimePoint deadline = now_ + timeout;
    // On a tie between an event and the time-out the timer wins, unless told otherwise.
    auto due = [&](const Event& e) {
      return signal_wins_ties_ ? at_ms(e.ms) <= deadline : at_ms(e.ms) < deadline;
    };
    while (!events_.empty() && due(events_.front())) {
      now_ = std::max(now_, at_ms(events_.front().ms));
      auto action = std::move(events_.front().action);
      events_.pop_front();
      action();
      if (wakeup.wait_for(milliseconds(0))) return true;
    }
    now_ = deadline;
    if (elapsed_ms() >= end_ms_) app_.shutdown();
    return false;
  }

  struct Event {
    std::int64_t ms;
    std::function<void()> action;
  };

  test_support::TempDir dir_;
  AppHandle app_;
  AppState* state_ = nullptr;
  TimePoint now_ = kStart;
  std::int64_t end_ms_ = 0;
  std::deque<Event> events_;
  bool signal_wins_ties_ = false;
  int changes_ = 0;
  std::function<void()> on_pass_;
  std::deque<AppResult<sync::SyncReport>> results_;
  std::vector<std::int64_t> passes_;
  std::vector<sync::SyncReport> emitted_;
};

using Passes = std::vector<std::int64_t>;

TEST_F(SyncTask, IdleWithAnEmptyOutboxPassesOnTheFirstTickThenEvery30Seconds) {
  EXPECT_EQ(run_until(95000), (Passes{2000, 32000, 62000, 92000}));
}

TEST_F(SyncTask, ASavedChangeIsPushedTwoTicksLaterOnceTheOutboxIsQuiet) {
  add_change_at(5000);
  on_pass_ = [this] { clear_outbox(); };
  EXPECT_EQ(run_until(40000), (Passes{2000, 8000, 38000}));
}

TEST_F(SyncTask, ChangesEverySecondLeaveOnlyThe30SecondRule) {
  for (std::int64_t ms = 1000; ms <= 70000; ms += 1000) add_change_at(ms);
  on_pass_ = [this] { clear_outbox(); };
  EXPECT_EQ(run_until(70000), (Passes{2000, 32000, 62000}));
}

TEST_F(SyncTask, GainingFocusStartsAPassAtOnce) {
  wake_at(13300);
  EXPECT_EQ(run_until(45000), (Passes{2000, 13300, 43300}));
}

TEST_F(SyncTask, WakeUpsDuringAPassEndTheNextWaitOnceAndAreNotCounted) {
  on_pass_ = [this] {
    if (passes_.size() > 1) return;
    state_->sync_wakeup.notify_one();
    state_->sync_wakeup.notify_one();
  };
  EXPECT_EQ(run_until(33000), (Passes{2000, 2000, 32000}));
}

// Both outcomes of a wake-up that arrives exactly as the timer ends: when the timer
// is taken, the pending signal ends the next wait at once. Either way the wake-up
// gives one pass at that instant.
TEST_F(SyncTask, AWakeUpRacingATickWhenTheTimerIsTaken) {
  wake_at(4000);
  wake_at(10000);
  EXPECT_EQ(run_until(12000), (Passes{2000, 4000, 10000}));
}

TEST_F(SyncTask, AWakeUpRacingATickWhenTheSignalIsTaken) {
  signal_wins_ties_ = true;
  wake_at(4000);
  wake_at(10000);
  EXPECT_EQ(run_until(12000), (Passes{2000, 4000, 10000}));
}

TEST_F(SyncTask, AnUnsendableOutboxIsRetriedEveryTickWithoutLogging) {
  test_support::LogCapture log;
  add_change();
  for (int i = 0; i < 6; ++i)
    results_.push_back(base::err(AppError::offline("connection refused")));
  EXPECT_EQ(run_until(11000), (Passes{2000, 4000, 6000, 8000, 10000}));
  EXPECT_TRUE(log.lines().empty());
  EXPECT_TRUE(emitted_.empty());
}

TEST_F(SyncTask, FailuresAreLoggedUnlessTheyOnlyMeanTheDeviceCannotSyncNow) {
  const struct {
    AppError error;
    const char* line;  // nullptr: nothing logged
  } cases[] = {
      {AppError::offline("timed out"), nullptr},
      {AppError::server("offline", "The server is unreachable."), nullptr},
      {AppError::server("signed_out", std::string(kSignedOutMessage)), nullptr},
      {AppError::server("update_required", std::string(kUpdateRequiredMessage)), nullptr},
      {AppError::database("disk I/O error"),
       R"(  WARN zorvane_lib: sync failed kind="database" error=Database error: disk I/O error)"},
      {AppError::server("rate_limited", "Slow down."),
       R"(  WARN zorvane_lib: sync failed kind="rate_limited" error=Slow down.)"},
      {AppError::internal("lock poisoned"),
       R"(  WARN zorvane_lib: sync failed kind="internal" error=lock poisoned)"},
  };
  test_support::LogCapture log;
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    results_.push_back(base::err(c.error));
    if (c.line) expected.push_back(c.line);
  }
  // Nothing is quiet and nobody wakes the task: the passes come from the first-pass
  // and 30-second rules, one failure each, and the task goes on after every one.
  EXPECT_EQ(run_until(183000).size(), 7u);
  EXPECT_EQ(log.bodies(), expected);
  EXPECT_TRUE(emitted_.empty());
}

TEST_F(SyncTask, EveryReportIsHandedOnAndAThrowingPassIsAFailure) {
  sync::SyncReport brought{1, 2, {"Book"}, {{"doc-1", 4}}, {}};
  results_.push_back(brought);
  results_.push_back(sync::SyncReport{});
  on_pass_ = [this] {
    if (passes_.size() == 3) throw std::runtime_error("bad_alloc");
  };
  test_support::LogCapture log;
  run_until(63000);
  EXPECT_EQ(emitted_, (std::vector<sync::SyncReport>{brought, sync::SyncReport{}}));
  EXPECT_EQ(log.bodies(),
            std::vector<std::string>{
                R"(  WARN zorvane_lib: sync failed kind="internal" error=bad_alloc)"});
}

TEST_F(SyncTask, AnUnreadableOutboxCountsAsEmptyWithoutALogLine) {
  add_change();
  try {
    auto poisoning = *state_->db.lock();
    throw std::runtime_error("unwinds through the guard");
  } catch (const std::runtime_error&) {
  }
  ASSERT_TRUE(state_->db.poisoned());
  test_support::LogCapture log;
  wake_at(7000);
  EXPECT_EQ(run_until(40000), (Passes{2000, 7000, 37000}));
  EXPECT_TRUE(log.lines().empty());
  EXPECT_EQ(outbox_max_seq(*state_), std::nullopt);
}

TEST_F(SyncTask, OutboxMaxSeqIsTheHighestSequenceNumber) {
  EXPECT_EQ(outbox_max_seq(*state_), std::nullopt);
  add_change();
  add_change();
  EXPECT_EQ(outbox_max_seq(*state_), 2);
  clear_outbox();
  EXPECT_EQ(outbox_max_seq(*state_), std::nullopt);
  add_change();
  EXPECT_EQ(outbox_max_seq(*state_), 3);  // sequence numbers are never reused
}

// On the real runtime and clock: a focus wake-up starts a pass, and shutting the
// app down ends the task rather than waiting on it.
TEST_F(SyncTask, RunsOnTheRuntimeAndEndsWithTheApp) {
  std::promise<void> first_pass;
  auto passed = first_pass.get_future();
  std::atomic<int> passes{0};
  SyncTaskHooks hooks = default_sync_task_hooks();
  hooks.run_pass = [&](AppState&) -> AppResult<sync::SyncReport> {
    if (passes.fetch_add(1) == 0) first_pass.set_value();
    return sync::SyncReport{};
  };
  hooks.emit = [](AppHandle&, const sync::SyncReport&) {};
  start_background_sync_task(app_, std::move(hooks));
  state_->sync_wakeup.notify_one();
  passed.wait();
  app_.shutdown();  // returns only once the task has ended
  EXPECT_TRUE(app_.stopping());
}

class RecordingSink final : public EventSink {
 public:
  void emit(std::string_view event, const base::OrderedJson& payload) override {
    events.emplace_back(std::string(event), payload.dump());
  }
  std::vector<std::pair<std::string, std::string>> events;
};

TEST(EmitSyncApplied, TellsTheFrontEndOnlyWhenSomethingArrived) {
  AppHandle app;
  auto sink = std::make_shared<RecordingSink>();
  app.set_event_sink(sink);
  sync::emit_sync_applied(app, sync::SyncReport{});
  sync::emit_sync_applied(app, sync::SyncReport{5, 0, {}, {}, {}});
  EXPECT_TRUE(sink->events.empty());
  sync::emit_sync_applied(app, sync::SyncReport{0, 1, {}, {}, {}});
  sync::emit_sync_applied(app, sync::SyncReport{0, 0, {"Ein Buch"}, {}, {}});
  sync::emit_sync_applied(app, sync::SyncReport{0, 0, {}, {{"doc-1", 12}}, {}});
  using Event = std::pair<std::string, std::string>;
  EXPECT_EQ(
      sink->events,
      (std::vector<Event>{
          {"sync-applied", R"({"sent":0,"received":1,"books":[],"positions":[]})"},
          {"sync-applied", R"({"sent":0,"received":0,"books":["Ein Buch"],"positions":[]})"},
          {"sync-applied",
           R"({"sent":0,"received":0,"books":[],"positions":[{"documentId":"doc-1","page":12}]})"},
      }));
}

}  // namespace
}  // namespace zorvane
