// A sync pass that applies one inbox item of 10,000 incoming note changes (goal: at least
// half the speed of the reference), beside a bulk insert of the same rows by the sqlite3
// shell into the same schema. The two sides alternate run by run.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "native/account/account.hpp"
#include "native/core/state.hpp"
#include "native/database/open.hpp"
#include "native/secrets/memory_store.hpp"
#include "native/sync/sync_pass.hpp"
#include "tests/support/fake_product_server.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;
// The number of note upserts in the inbox item, the number of INSERT lines in the shell script,
// and the count each sync pass must report as received.
constexpr int kRows = 10'000;
// Each side runs this many times: the main loop makes 2 × 7 = 14 runs and gives every other one to
// each side, so each median is taken over seven timings.
constexpr int kRuns = 7;
// The same hash as the book row in kBook, so every incoming change names the document this
// benchmark seeds.
constexpr const char* kHash = "ab";
constexpr const char* kStamp = "2026-01-01T00:00:00.000Z";

// The one document row both sides need before notes can be written; fresh_db inserts it into every
// new database.
const char* kBook =
    "INSERT INTO documents (id, file_hash, file_path, file_name, file_size, file_mtime, title, "
    "created_at, sync_enabled) VALUES ('book', 'ab', '/b.pdf', 'b.pdf', 1, 0, 'B', "
    "'2026-01-01T00:00:00.000Z', 1);";

// Ids run n0 to n9999 and pages cycle through i % 300, so i = 301 lands on page 1; quote is always
// null, and the shell script writes the same values.
json item() {
  json changes = json::array();
  for (int i = 0; i < kRows; ++i) {
    changes.push_back({{"t", "notes"},
                       {"op", "upsert"},
                       {"doc", kHash},
                       {"id", fmt::format("n{}", i)},
                       {"page", i % 300},
                       {"body", fmt::format("Note number {}", i)},
                       {"quote", nullptr},
                       {"createdAt", kStamp},
                       {"updatedAt", kStamp}});
  }
  // One inbox item of kind "changes" whose body carries all kRows upserts as a single array.
  return {{"id", "big"}, {"kind", "changes"}, {"body", {{"changes", changes}}}};
}

// Each run gets its own directory and database, so neither side ever writes into rows the other
// side left behind.
std::filesystem::path fresh_db(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  const auto path = dir / "reader.db";
  auto conn = zorvane::database::open_database(path);
  // Any failure to open or seed the database aborts, so no run is timed on a half-built database.
  if (!conn || !conn->exec(kBook)) std::abort();
  return path;
}

// Only run_sync_pass is timed; opening the database, building the app state, signing in and
// queuing the item all happen before the clock starts.
double ours(zorvane::test_support::FakeProductServer& server, const std::filesystem::path& dir,
            const json& incoming, const std::string& device_email) {
  auto conn = zorvane::database::open_database(fresh_db(dir));
  if (!conn) std::abort();
  zorvane::AppState state(dir / "library", std::make_shared<const zorvane::base::http::Client>("b"),
                          std::move(*conn), {},
                          std::make_shared<zorvane::secrets::MemorySecretStore>());
  // A fresh sign-in per run, using the code the fake server accepts, so the pass has a signed-in
  // device to pull the inbox for.
  if (!zorvane::account::verify_code(state, device_email, "123456")) std::abort();
  // Sign-ins are device-N in order; this state is the latest one.
  server.add_inbox_item(fmt::format("device-{}", server.requests_to("/v1/auth/verify").size()),
                        incoming);
  const auto start = Clock::now();
  auto report = zorvane::sync::run_sync_pass(state);
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  // A failed pass, or one that received a count other than kRows, aborts instead of recording its
  // time.
  if (!report || report->received != kRows) std::abort();
  return ms;
}

// The timing covers the whole sqlite3 process: its start, opening the database and replaying the
// script, all on a fresh database.
double shell(const std::filesystem::path& dir, const std::filesystem::path& script) {
  const auto db = fresh_db(dir);
  const std::string command = fmt::format("sqlite3 '{}' < '{}'", db.string(), script.string());
  const auto start = Clock::now();
  // A nonzero exit status from the shell aborts, so a failed insert is never recorded as a fast
  // one.
  if (std::system(command.c_str()) != 0) std::abort();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Takes the vector by value, so the caller's order is left as it was; with seven values it returns
// index 3, and for even sizes the upper middle.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  zorvane::test_support::TempDir root;
  zorvane::test_support::FakeProductServer server;
  ::setenv("ZORVANE_API", server.url().c_str(), 1);
  // Built once, outside every timing, and reused for each run.
  const json incoming = item();

  // Written once and replayed by every shell run.
  const auto script = root.path() / "insert.sql";
  {
    std::ofstream out(script);
    // As the pass does: the outbox triggers stay silent while remote rows are written.
    out << "BEGIN;\nUPDATE sync_state SET applying = 1 WHERE id = 1;\n";
    // The ids, pages and bodies match those item() builds, so both sides write identical rows.
    for (int i = 0; i < kRows; ++i) {
      out << fmt::format(
          "INSERT INTO notes (id, document_id, page, body, quote, created_at, updated_at) VALUES "
          "('n{}', 'book', {}, 'Note number {}', NULL, '{}', '{}');\n",
          i, i % 300, i, kStamp, kStamp);
    }
    // Clears the flag before COMMIT, as the pass does once the remote rows are in.
    out << "UPDATE sync_state SET applying = 0 WHERE id = 1;\nCOMMIT;\n";
  }

  std::vector<double> our_ms, shell_ms;
  // Even runs time the sync pass and odd runs time the shell, so drift over time affects both
  // sides alike; run0 to run13 each get a new directory.
  for (int run = 0; run < 2 * kRuns; ++run) {
    const auto dir = root.path() / fmt::format("run{}", run);
    if (run % 2 == 0) {
      // A different email per run, so each run's sign-in is a new device.
      our_ms.push_back(ours(server, dir, incoming, fmt::format("bench{}@example.org", run)));
    } else {
      shell_ms.push_back(shell(dir, script));
    }
  }
  const double a = median(our_ms), b = median(shell_ms);
  std::printf("sync apply of %d changes: %.1f ms (median of %d)\n", kRows, a, kRuns);
  std::printf("sqlite3 shell bulk insert of the same rows: %.1f ms (median of %d)\n", b, kRuns);
  // The shell's time divided by ours: 100 ms against 200 ms prints 0.50x, which just meets the
  // goal.
  std::printf("speed relative to the shell: %.2fx (goal >= 0.5x)\n", b / a);
  return 0;
}
