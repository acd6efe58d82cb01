#pragma once
// A book's one reading position: page, scroll, zoom, view mode and rotation.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json_strict.hpp"
#include "base/result.hpp"
#include "native/app_base/error.hpp"
#include "native/database/rows.hpp"
#include "native/database/sqlite.hpp"

namespace zorvane {
struct AppState;
}

namespace zorvane::documents {

struct ReadingProgress {
  std::string document_id;
  std::uint32_t page_number = 1;
  double scroll_fraction = 0;
  double zoom = 1;
  std::string view_mode = "continuous";
  std::int32_t rotation = 0;
  std::optional<std::string> updated_at;
  bool operator==(const ReadingProgress&) const = default;
};

// The front end's record. Unknown keys are skipped; the error is the complaint
// the shell quotes in its argument refusal.
base::Result<ReadingProgress, std::string> read_reading_progress_json(const base::Json& value);

// Brings the values into range: page 0 → 1, scroll into [0, 1], zoom into
// [0.1, 8], rotation into 0..359 (not rounded to quarter turns).
ReadingProgress clamp_reading_progress(ReadingProgress p);

// Clamps, stamps `updated_at` with now and stores the position. An UPDATE, and an
// INSERT when no row changed, in one transaction: an upsert here would trip the
// sync outbox trigger once the book's entry exists.
AppResult<void> save_reading_progress(AppState& state, ReadingProgress progress);

// The stored position or nullopt. A row whose values do not fit the fields is a
// Database error.
AppResult<std::optional<ReadingProgress>> load_reading_progress(database::Connection& db,
                                                                std::string_view document_id);
AppResult<std::optional<ReadingProgress>> load_reading_progress(AppState& state,
                                                                std::string_view document_id);
// The same lookup with a stored row that cannot be read answered apart (an unreadable
// step), for callers that can go on without that one position.
AppResult<database::RowStep<ReadingProgress>> query_reading_progress(database::Connection& db,
                                                                     std::string_view document_id);

// Reads a position from columns first..first+6 of the current row, in the order
// document_id, page_number, scroll_fraction, zoom, view_mode, rotation, updated_at.
// A value that does not fit its field is an SQLITE_MISMATCH error naming the column.
database::DbResult<ReadingProgress> progress_from_row(const database::Statement& row, int first);

// The record's one writer: the object as compact JSON text, its seven keys in declared order.
void write_progress_text(const ReadingProgress& p, std::string& out);
// Writes the member `progress` of an object being written: the object, or null when there is
// none.
void write_progress_member(std::string& out, const std::optional<ReadingProgress>& progress);

}  // namespace zorvane::documents
