/*
 * Tests for the sync scheduler, in four layers: SyncSchedule's decisions tick by tick;
 * background_sync_task driven by a fixture whose hooks replace the clock, the wait, the pass and
 * the emit with a virtual clock and a script of timed events; the task on the real runtime and on
 * a fake product server; and emit_sync_applied alone. The fixture's wait hook moves now_ through
 * each scripted event due before its deadline and runs it. It returns true as soon as sync_wakeup
 * is signalled; otherwise it jumps to the deadline and shuts the app down once end_ms_ is reached,
 * which ends the task's loop.
 */
#include "native/sync/sync_scheduler.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <future>
#include <stdexcept>

#include "native/core/state.hpp"
#include "native/database/open.hpp"
#include "native/sync/book_sync.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/sync_devices.hpp"
#include "tests/support/temp_dir.hpp"

namespace zorvane {
namespace {

using std::chrono::milliseconds;
using TimePoint = SyncSchedule::TimePoint;

// Every virtual time is an offset in milliseconds from kStart, so at_ms(2000) is two seconds after
// it.
const TimePoint kStart = TimePoint{} + std::chrono::hours(1000);

TimePoint at_ms(std::int64_t ms) { return kStart + milliseconds(ms); }

// Trace of the table: at 4000 the last pass is only 2 s old. At 6000 the outbox is seen for the
// first time, so it is not quiet. At 8000 the maximum moved from 7 to 8. At 10000 and 12000 it
// stays at 8, so the pass runs each tick. The empty read at 14000 clears had_entries_, so 16000 is
// not quiet. The wake at 17000 restarts the 30-second count: 46900 floors to 29 s and 47000 to 30
// s.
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
    // Only a pass that runs is reported, as the task does, so the 30-second rule counts from the
    // latest pass.
    if (runs) schedule.pass_started(at_ms(t.ms));
  }
}

using sync::test_support::RecordingSink;

// The task on a virtual clock: waits end at their 2-second time-out, or at a
// scripted event that signals sync_wakeup; the script's other events change the
// database in between. The task is stopped through AppHandle::shutdown.
class SyncTask : public ::testing::Test {
 protected:
  // The recording sink receives the sync-applied events. state_ is a raw pointer into the state
  // that app_ owns after manage.
  void SetUp() override {
    app_.set_event_sink(sink_);
    auto db = database::open_database(dir_.path() / "reader.db");
    ASSERT_TRUE(db.ok());
    auto state = std::make_shared<AppState>(dir_.path() / "library",
                                            std::make_shared<const base::http::Client>("test"),
                                            std::move(*db), std::vector<std::string>{}, nullptr);
    state_ = state.get();
    app_.manage(std::move(state));
  }

  // upper_bound keeps events_ sorted by time and puts an event after any already at the same
  // millisecond, so simultaneous events run in the order they were scheduled.
  void at(std::int64_t ms, std::function<void()> action) {
    auto pos = std::upper_bound(events_.begin(), events_.end(), ms,
                                [](std::int64_t t, const Event& e) { return t < e.ms; });
    events_.insert(pos, Event{ms, std::move(action)});
  }
  void wake_at(std::int64_t ms) {
    // The signal is not seen at once: the wait hook picks it up through its zero-length wait_for.
    at(ms, [this] { state_->sync_wakeup.notify_one(); });
  }
  void add_change_at(std::int64_t ms) {
    at(ms, [this] { add_change(); });
  }
  void add_change() {
    auto db = *state_->db.lock();
    // Each change gets a fresh key, note-1, note-2 and so on, so each insert adds an outbox row
    // with a higher sequence number.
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
    // Read by the wait hook, which shuts the app down at the first deadline at or past this time.
    end_ms_ = end_ms;
    SyncTaskHooks hooks{
        .now = [this] { return now_; },
        .wait = [this](
                    Notify& wakeup,
                    std::chrono::steady_clock::duration timeout) { return wait(wakeup, timeout); },
        .run_pass = [this](AppState& state) -> AppResult<sync::SyncReport> {
          // The task must hand on the state it got from app_, not a copy.
          EXPECT_EQ(&state, state_);
          passes_.push_back(elapsed_ms());
          if (on_pass_) on_pass_();
          // Once the scripted results run out, every pass succeeds with an empty report.
          if (results_.empty()) return sync::SyncReport{};
          auto r = std::move(results_.front());
          results_.pop_front();
          return r;
        },
        .emit =
            [this](AppHandle& app, const sync::SyncReport& report) {
              EXPECT_EQ(&app, &app_);
              emitted_.push_back(report);
              sync::emit_sync_applied(app, report);
            },
    };
    background_sync_task(app_, hooks);
    return passes_;
  }

  std::int64_t elapsed_ms() const {
    return std::chrono::duration_cast<milliseconds>(now_ - kStart).count();
  }

  bool wait(Notify& wakeup, std::chrono::steady_clock::duration timeout) {
    // A signal already pending, for example one raised during a pass, ends the wait without moving
    // time, so the next pass starts at the same instant.
    if (wakeup.wait_for(milliseconds(0))) return true;
    const TimePoint deadline = now_ + timeout;
    // On a tie between an event and the time-out the timer wins, unless told otherwise.
    auto due = [&](const Event& e) {
      // An event exactly at the deadline: with the strict comparison it is left for the next wait,
      // which sees it as already due and runs it at that same instant.
      return signal_wins_ties_ ? at_ms(e.ms) <= deadline : at_ms(e.ms) < deadline;
    };
    while (!events_.empty() && due(events_.front())) {
      // std::max keeps virtual time from moving backwards when an event's time is already past.
      now_ = std::max(now_, at_ms(events_.front().ms));
      auto action = std::move(events_.front().action);
      events_.pop_front();
      action();
      // Only a signal ends the wait early; other actions, such as database changes, let it go on
      // to the next event.
      if (wakeup.wait_for(milliseconds(0))) return true;
    }
    now_ = deadline;
    // The shutdown comes after the final deadline, and the task checks stopping right after the
    // wait, so that last tick never runs a pass. For example, run_until(95000) ends at the 96000
    // tick.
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
  std::shared_ptr<RecordingSink> sink_ = std::make_shared<RecordingSink>();
};

using Passes = std::vector<std::int64_t>;

// The outbox stays empty, so it is never quiet: the first tick at 2000 passes, and then each tick
// 30 s after the latest pass does, at 32000, 62000 and 92000.
TEST_F(SyncTask, IdleWithAnEmptyOutboxPassesOnTheFirstTickThenEvery30Seconds) {
  EXPECT_EQ(run_until(95000), (Passes{2000, 32000, 62000, 92000}));
}

// The change at 5000 is first seen at the 6000 tick, which is not quiet yet. The 8000 tick sees
// the same maximum, so it passes. The pass clears the outbox, leaving only the 30-second rule for
// 38000.
TEST_F(SyncTask, ASavedChangeIsPushedTwoTicksLaterOnceTheOutboxIsQuiet) {
  add_change_at(5000);
  on_pass_ = [this] { clear_outbox(); };
  EXPECT_EQ(run_until(40000), (Passes{2000, 8000, 38000}));
}

// A new change lands between every two ticks, so the highest sequence number differs each tick and
// the outbox never looks quiet.
TEST_F(SyncTask, ChangesEverySecondLeaveOnlyThe30SecondRule) {
  for (std::int64_t ms = 1000; ms <= 70000; ms += 1000) add_change_at(ms);
  on_pass_ = [this] { clear_outbox(); };
  EXPECT_EQ(run_until(70000), (Passes{2000, 32000, 62000}));
}

// The wake at 13300 ends a wait in the middle of a tick. Later ticks fall 2 s apart from there, so
// the 30-second pass lands at 43300.
TEST_F(SyncTask, GainingFocusStartsAPassAtOnce) {
  wake_at(13300);
  EXPECT_EQ(run_until(45000), (Passes{2000, 13300, 43300}));
}

// The two signals raised during the first pass end the next wait at once, giving a second pass at
// 2000. The lack of a third pass at 2000 shows that the two signals ended only that one wait.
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
  // The timer wins the tie at 4000, and that tick runs no pass because the last pass is only 2 s
  // old. The event then runs at the start of the next wait, still at 4000, and ends it as woken.
  wake_at(4000);
  wake_at(10000);
  EXPECT_EQ(run_until(12000), (Passes{2000, 4000, 10000}));
}

TEST_F(SyncTask, AWakeUpRacingATickWhenTheSignalIsTaken) {
  // Here the event runs inside the wait whose deadline is 4000, so that wait itself returns true.
  signal_wins_ties_ = true;
  wake_at(4000);
  wake_at(10000);
  EXPECT_EQ(run_until(12000), (Passes{2000, 4000, 10000}));
}

// The one change is never cleared, so from the second tick on the highest sequence number repeats
// and the outbox is quiet each tick. Offline failures are expected, so they are neither logged nor
// emitted.
TEST_F(SyncTask, AnUnsendableOutboxIsRetriedEveryTickWithoutLogging) {
  test_support::LogCapture log;
  add_change();
  for (int i = 0; i < 6; ++i)
    results_.push_back(base::err(AppError::offline("connection refused")));
  // The ticks from 2000 to 10000 take five of the six scripted failures; the 12000 tick shuts the
  // task down.
  EXPECT_EQ(run_until(11000), (Passes{2000, 4000, 6000, 8000, 10000}));
  EXPECT_TRUE(log.lines().empty());
  EXPECT_TRUE(emitted_.empty());
}

// Skipping depends on the error's kind alone, so a server error whose kind is offline, signed_out
// or update_required is not logged either.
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
  // The fields in order are sent, received, book titles, positions and failure, as the JSON in the
  // later tests shows. The passes fall at 2000, 32000 and 62000.
  sync::SyncReport brought{1, 2, {"Book"}, {{"doc-1", 4}}, {}};
  results_.push_back(brought);
  results_.push_back(sync::SyncReport{});
  on_pass_ = [this] {
    // The third pass throws; the task turns the exception into an internal error whose message is
    // what(), logs it and emits nothing.
    if (passes_.size() == 3) throw std::runtime_error("bad_alloc");
  };
  test_support::LogCapture log;
  run_until(63000);
  EXPECT_EQ(emitted_, (std::vector<sync::SyncReport>{brought, sync::SyncReport{}}));
  EXPECT_EQ(log.bodies(),
            std::vector<std::string>{
                R"(  WARN zorvane_lib: sync failed kind="internal" error=bad_alloc)"});
}

// What a background pass set aside or gave up reaches the window as the error record a
// sync_now would answer, whether or not anything arrived with it, and the log keeps it.
TEST_F(SyncTask, WhatABackgroundPassGaveUpIsToldToTheWindowAndLogged) {
  // A report with a failure is logged and emitted even when nothing arrived. The third report only
  // sent something, so emit_sync_applied leaves the sink alone.
  const AppError set_aside = AppError::unsupported("A change was too large for the server.");
  const AppError book_gone = AppError::not_found("This book's PDF is no longer available.");
  const struct {
    sync::SyncReport report;
    const char* event;  // nullptr: nothing emitted
    const char* line;   // nullptr: nothing logged
  } cases[] = {
      {{1, 0, {}, {}, set_aside},
       R"({"sent":1,"received":0,"books":[],"positions":[],"failure":)"
       R"({"kind":"unsupported","message":"A change was too large for the server.",)"
       R"("retryable":false}})",
       R"(  WARN zorvane_lib: sync gave something up kind="unsupported" )"
       R"(error=A change was too large for the server.)"},
      {{0, 3, {}, {{"doc-1", 7}}, book_gone},
       R"({"sent":0,"received":3,"books":[],"positions":[{"documentId":"doc-1","page":7}],)"
       R"("failure":{"kind":"not_found","message":"Not found: This book's PDF is no longer )"
       R"(available.","retryable":false}})",
       R"(  WARN zorvane_lib: sync gave something up kind="not_found" )"
       R"(error=Not found: This book's PDF is no longer available.)"},
      {{4, 0, {}, {}, {}}, nullptr, nullptr},
  };
  std::vector<std::pair<std::string, std::string>> events;
  std::vector<std::string> lines;
  for (const auto& c : cases) {
    results_.push_back(c.report);
    if (c.event) events.emplace_back("sync-applied", c.event);
    if (c.line) lines.emplace_back(c.line);
  }
  test_support::LogCapture log;
  // Three passes: the first tick, then 30 and 60 seconds after it.
  EXPECT_EQ(run_until(63000).size(), 3u);
  EXPECT_EQ(sink_->events, events);
  EXPECT_EQ(log.bodies(), lines);
}

// The lock guard, destroyed while the exception unwinds, poisons the database lock. After that
// outbox_max_seq reads nullopt, so the waiting change never makes the outbox look quiet, and
// passes come only from the first tick, the wake at 7000 and the 30-second rule.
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
  // The promise lets the test thread wait for a pass run on the blocking pool; the counter is
  // atomic because that other thread increments it.
  std::promise<void> first_pass;
  auto passed = first_pass.get_future();
  std::atomic<int> passes{0};
  SyncTaskHooks hooks = default_sync_task_hooks();
  hooks.run_pass = [&](AppState&) -> AppResult<sync::SyncReport> {
    if (passes.fetch_add(1) == 0) first_pass.set_value();
    return sync::SyncReport{};
  };
  // The real emit is replaced, so this test sends no events.
  hooks.emit = [](AppHandle&, const sync::SyncReport&) {};
  start_background_sync_task(app_, std::move(hooks));
  // The signal ends the task's first real two-second wait early, so the first pass comes at once.
  state_->sync_wakeup.notify_one();
  passed.wait();
  app_.shutdown();  // returns only once the task has ended
  EXPECT_TRUE(app_.stopping());
}

// On the fake product server: a change the server refuses for its size is told once by
// sync_now, as its answer and not again as an event, and, met by the background task, as the
// event's failure with a warning.
TEST(SyncTaskOnTheServer, AChangeSetAsideReachesTheWindowWhicheverPassMetIt) {
  // Device a syncs one book, and the server rejects change bodies over 1,000,000 bytes, so a
  // 2,000,000-character note is too large.
  test_support::LogCapture log;
  zorvane::test_support::FakeProductServer server;
  sync::test_support::ApiAt api{server.url()};
  sync::test_support::Device a;
  sync::test_support::Device b;
  a.sign_in();
  b.sign_in();
  const std::string id = a.add_book("Buch");
  ASSERT_TRUE(sync::set_book_sync(a.state(), id, true).ok());
  server.set_changes_body_limit(1'000'000);
  const std::string message =
      "A change was too large for the server, so it was not sent to your other devices. It "
      "stays on this device; once it is shorter, it is sent again.";
  const std::string record =
      R"({"kind":"unsupported","message":")" + message + R"(","retryable":false})";
  auto large_note = [&](char letter) {
    a.exec(
        "INSERT OR REPLACE INTO notes VALUES ('gross', ?1, 1, ?2, NULL, "
        "'2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z')",
        {id, std::string(2'000'000, letter)});
  };

  // sync_now gives the failure record as its own answer and leaves the sink empty.
  large_note('x');
  auto out = a.shell().invoke_wait("sync_now");
  EXPECT_EQ(out.value.dump(), record);
  {
    std::lock_guard lock(a.sink().mutex);
    EXPECT_TRUE(a.sink().events.empty());
  }

  // The note with the same key gets new text, so the background pass meets a change that is too
  // large once more.
  large_note('y');
  AppHandle& app = a.shell().app();
  SyncTaskHooks hooks = default_sync_task_hooks();
  int waits = 0;
  // The first wait acts as a wake-up and yields one pass; the second shuts the app down and
  // returns false, so the task ends after exactly two waits.
  hooks.wait = [&](Notify&, std::chrono::steady_clock::duration) {
    if (++waits == 1) return true;  // one pass, as on focus
    app.shutdown();
    return false;
  };
  background_sync_task(app, hooks);
  EXPECT_EQ(waits, 2);
  std::lock_guard lock(a.sink().mutex);
  EXPECT_EQ(a.sink().events,
            (std::vector<std::pair<std::string, std::string>>{
                {"sync-applied", R"({"sent":0,"received":0,"books":[],"positions":[],"failure":)" +
                                     record + "}"}}));
  EXPECT_TRUE(log.contains(R"(WARN zorvane_lib: sync gave something up kind="unsupported")"))
      << testing::PrintToString(log.bodies());
}

// A report that only counts sent changes emits nothing; received changes, book titles, positions
// or a failure each produce one sync-applied event, and a failure adds the failure field.
TEST(EmitSyncApplied, TellsTheFrontEndOnlyWhenSomethingArrivedOrWasGivenUp) {
  AppHandle app;
  auto sink = std::make_shared<RecordingSink>();
  app.set_event_sink(sink);
  sync::emit_sync_applied(app, sync::SyncReport{});
  sync::emit_sync_applied(app, sync::SyncReport{5, 0, {}, {}, {}});
  EXPECT_TRUE(sink->events.empty());
  sync::emit_sync_applied(app, sync::SyncReport{0, 1, {}, {}, {}});
  sync::emit_sync_applied(app, sync::SyncReport{0, 0, {"Ein Buch"}, {}, {}});
  sync::emit_sync_applied(app, sync::SyncReport{0, 0, {}, {{"doc-1", 12}}, {}});
  sync::emit_sync_applied(app, sync::SyncReport{0, 0, {}, {}, AppError::internal("gave up")});
  using Event = std::pair<std::string, std::string>;
  EXPECT_EQ(
      sink->events,
      (std::vector<Event>{
          {"sync-applied", R"({"sent":0,"received":1,"books":[],"positions":[]})"},
          {"sync-applied", R"({"sent":0,"received":0,"books":["Ein Buch"],"positions":[]})"},
          {"sync-applied",
           R"({"sent":0,"received":0,"books":[],"positions":[{"documentId":"doc-1","page":12}]})"},
          {"sync-applied",
           R"({"sent":0,"received":0,"books":[],"positions":[],)"
           R"("failure":{"kind":"internal","message":"gave up","retryable":false}})"},
      }));
}

}  // namespace
}  // namespace zorvane
