#pragma once
// One sync pass: the outbox goes to the server's mailbox, the inbox comes back and is
// applied, books announced by other devices are stored here.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_strict.hpp"
#include "native/app_base/error.hpp"
#include "native/core/app_handle.hpp"
#include "native/documents/download.hpp"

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
  // Not part of the record: the first thing this pass gave up for good or set aside (a book
  // that can never arrive, a change that cannot be read or never fits here, an item past the
  // budget, a change too large for the server). The pass went on past it; its answer to the
  // user is this failure.
  std::optional<AppError> failure;
  bool operator==(const SyncReport&) const = default;
};

// Bounds of reading the inbox (tests shrink them). A read ends when no byte came for `stall`
// or after `whole`, so an honest full page (some 75 MB) still arrives on a slow link. The
// items held from one read add up to at most `item_budget` bytes of text; an item larger
// than that is given up. Reading an item takes some four times its text at its peak (the
// text, the parser's token and its copy for messages, the value), so this budget keeps one
// pass within 1 GiB even at its edge, with room for an honest page twice over.
// One pass reads the inbox at most `max_reads` times: an honest backlog of a thousand full
// pages (50 items, each a push of up to 500 changes) is far past any real one, and a server
// that serves new bytes on every read and lets no item go still cannot keep a pass going;
// what is left waits for the next pass.
struct InboxLimits {
  std::chrono::milliseconds stall = std::chrono::seconds(60);
  std::chrono::milliseconds whole = std::chrono::minutes(30);
  std::uint64_t item_budget = 128ull << 20;
  std::size_t max_reads = 1000;
};

// {"sent", "received", "books", "positions": [{"documentId", "page"}]}, in that order, then
// "failure" (the error record) only when the pass gave something up.
base::OrderedJson sync_report_to_json(const SyncReport& report);

// One pass; the caller holds the state's sync_lock. `limits` bound the book downloads
// (tests shrink them).
AppResult<SyncReport> sync_pass(AppState& state, const documents::DownloadLimits& limits = {},
                                const InboxLimits& inbox = {});

// Runs one pass while holding the state's sync_lock (waiting for a running one first).
AppResult<SyncReport> run_sync_pass(AppState& state, const documents::DownloadLimits& limits = {},
                                    const InboxLimits& inbox = {});

// Makes the book of a "pdf" inbox item exist here with sync on; its title when it was
// stored now, nullopt when it was already here. A download whose bytes miss the
// announced hash is fetched again, up to three times in all. Either way the records this
// device has of the book are queued.
AppResult<std::optional<std::string>> receive_synced_book(
    AppState& state, const base::Json& item, const documents::DownloadLimits& limits = {});
AppResult<void> mark_book_synced(AppState& state, std::string_view document_id,
                                 const std::optional<std::string>& language);

// {"devices", "lastSync", "syncedBooks"}.
AppResult<base::OrderedJson> sync_status(AppState& state);

// Sends "sync-applied" with the report when it brought changes, books or positions, or gave
// something up: a pass the user did not start has no other way to tell them.
void emit_sync_applied(AppHandle& app, const SyncReport& report);

}  // namespace zorvane::sync
