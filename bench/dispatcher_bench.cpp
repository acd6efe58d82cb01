// The dispatcher's round trip for get_settings (task path, through the runtime) beside reading
// the same row straight from SQLite, and zorvane-cmd beside the sqlite3 shell; each pair
// measured in turns (bench/paired.hpp).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>

#include "bench/paired.hpp"
#include "native/shell/headless/headless_shell.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

// One home folder and one headless shell shared by both comparisons; setup and then one
// save_settings call run before anything is timed, and if either fails the bench aborts rather
// than measure an unready store.
struct Fixture {
  zorvane::test_support::XdgHome home;
  zorvane::HeadlessShell shell;
  Fixture() {
    if (!shell.setup().ok()) std::abort();
    auto saved =
        shell.invoke_wait("save_settings", R"({"settings":{"learning":{"onboarded":true}}})");
    if (saved.kind != zorvane::Outcome::Kind::Ok) std::abort();
  }
  // The same database file the shell opened, so the direct SQLite read and the sqlite3 shell query
  // the dispatcher's own rows.
  std::string db_path() const { return (home.data_dir() / "reader.db").string(); }
};

// The function-local static is built on the first call and kept until exit, so both comparisons
// use one setup.
Fixture& fixture() {
  static Fixture f;
  return f;
}

// A batch of calls, timed whole; gives the time of one call.
template <class F>
double per_call(int calls, F&& once) {
  // The batch is timed as a whole and then divided by the count; for example, 200 calls taking 50
  // ms give 0.25 ms per call.
  return zorvane::bench::time_ms([&] {
           for (int i = 0; i < calls; ++i) once();
         }) /
         calls;
}

void read_row(sqlite3* db) {
  sqlite3_stmt* st = nullptr;
  // The statement is prepared and finalized inside each call, so every timed read includes
  // compiling the query.
  sqlite3_prepare_v2(db, "SELECT value FROM settings WHERE key = ?1", -1, &st, nullptr);
  sqlite3_bind_text(st, 1, "app", -1, SQLITE_STATIC);
  sqlite3_step(st);
  std::string value(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
  benchmark::DoNotOptimize(value);
  sqlite3_finalize(st);
}

}  // namespace

int main() {
  namespace bench = zorvane::bench;
  auto& f = fixture();
  sqlite3* db = nullptr;
  // A read-only connection, opened once outside the timing and closed before the process
  // comparison starts.
  sqlite3_open_v2(f.db_path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  bench::compare(
      "get_settings, per call in batches of 200", 21,
      {"through the dispatcher",
       [&] {
         return per_call(200,
                         [&] { benchmark::DoNotOptimize(f.shell.invoke_wait("get_settings")); });
       }},
      {"the row read with SQLite", [&] { return per_call(200, [&] { read_row(db); }); }});
  sqlite3_close(db);
  const std::string cmd = zorvane::test_support::zorvane_cmd_path();
  bench::compare(
      "get_settings as a process", 21,
      {"zorvane-cmd",
       [&] {
         return bench::time_ms([&] {
           // The environment points the command at the fixture's data and state folders, so it
           // reads the same database, and it empties ZORVANE_LOG.
           auto r = zorvane::test_support::run_process(
               {cmd, "get_settings"}, {{"XDG_DATA_HOME", (f.home.root() / "data").string()},
                                       {"XDG_STATE_HOME", (f.home.root() / "state").string()},
                                       {"ZORVANE_LOG", ""}});
           if (r.exit_code != 0) std::abort();
         });
       }},
      {"sqlite3 shell", [&] {
         return bench::time_ms([&] {
           auto r = zorvane::test_support::run_process(
               {"/usr/bin/sqlite3", f.db_path(), "SELECT value FROM settings WHERE key = 'app'"});
           if (r.exit_code != 0) std::abort();
         });
       }});
  return 0;
}
