// The dispatcher's round trip for get_settings (task path, through the runtime)
// beside reading the same row straight from SQLite and from the sqlite3 shell.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>

#include "native/headless_shell.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

struct Fixture {
  zorvane::test_support::XdgHome home;
  zorvane::HeadlessShell shell;
  Fixture() {
    if (!shell.setup().ok()) std::abort();
    auto saved = shell.invoke_wait("save_settings", R"({"settings":{"learning":{"onboarded":true}}})");
    if (saved.kind != zorvane::Outcome::Kind::Ok) std::abort();
  }
  std::string db_path() const { return (home.data_dir() / "reader.db").string(); }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_DispatchGetSettings(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    auto out = f.shell.invoke_wait("get_settings");
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_DispatchGetSettings);

void BM_SqliteReadRow(benchmark::State& state) {
  auto& f = fixture();
  sqlite3* db = nullptr;
  sqlite3_open_v2(f.db_path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  for (auto _ : state) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT value FROM settings WHERE key = ?1", -1, &st, nullptr);
    sqlite3_bind_text(st, 1, "app", -1, SQLITE_STATIC);
    sqlite3_step(st);
    std::string value(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    benchmark::DoNotOptimize(value);
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
}
BENCHMARK(BM_SqliteReadRow);

void BM_ZorvaneCmdGetSettings(benchmark::State& state) {
  auto& f = fixture();
  const std::string cmd = zorvane::test_support::zorvane_cmd_path();
  for (auto _ : state) {
    auto r = zorvane::test_support::run_process(
        {cmd, "get_settings"},
        {{"XDG_DATA_HOME", (f.home.root() / "data").string()},
         {"XDG_STATE_HOME", (f.home.root() / "state").string()},
         {"ZORVANE_LOG", ""}});
    if (r.exit_code != 0) state.SkipWithError("zorvane-cmd failed");
  }
}
BENCHMARK(BM_ZorvaneCmdGetSettings)->Unit(benchmark::kMillisecond);

void BM_Sqlite3ShellReadRow(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    auto r = zorvane::test_support::run_process(
        {"/usr/bin/sqlite3", f.db_path(), "SELECT value FROM settings WHERE key = 'app'"});
    if (r.exit_code != 0) state.SkipWithError("sqlite3 failed");
  }
}
BENCHMARK(BM_Sqlite3ShellReadRow)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
