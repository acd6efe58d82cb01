#pragma once
// One sync pass and its report. Passes exchange nothing yet: a pass takes the
// pass lock and reports that nothing was sent or received.
#include <cstdint>
#include <string>
#include <vector>

#include "base/json_strict.hpp"
#include "native/app_handle.hpp"
#include "native/error.hpp"

namespace zorvane {
struct AppState;
}

namespace zorvane::sync {

struct SyncPosition {
  std::string documentId;
  std::uint32_t page = 0;
  bool operator==(const SyncPosition&) const = default;
};

struct SyncReport {
  std::uint64_t sent = 0;
  std::uint64_t received = 0;
  std::vector<std::string> books;
  std::vector<SyncPosition> positions;
  bool operator==(const SyncReport&) const = default;
};

// {"sent", "received", "books", "positions": [{"documentId", "page"}]}, in that order.
base::OrderedJson sync_report_to_json(const SyncReport& report);

// Runs one pass while holding the state's sync_lock (waiting for a running one first).
AppResult<SyncReport> run_sync_pass(AppState& state);

// Sends "sync-applied" with the report when it brought changes, books or positions.
void emit_sync_applied(AppHandle& app, const SyncReport& report);

}  // namespace zorvane::sync
