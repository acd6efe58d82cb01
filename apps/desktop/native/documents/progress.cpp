/*
 * Handles a book's reading position: reads it from front-end JSON and from a database row, clamps
 * it, stores it and writes it back as JSON text. Saving clamps first, then stamps the time, then
 * updates or inserts in one transaction. Loading goes through query_reading_progress, which reads
 * its columns with progress_from_row. The text writer emits the seven keys in the same order the
 * JSON reader lists them.
 */
#include "native/documents/progress.hpp"

#include <algorithm>

#include "base/clock.hpp"
#include "base/json_text.hpp"
#include "base/record_reader.hpp"
#include "native/core/state.hpp"
#include "native/database/rows.hpp"

namespace zorvane::documents {
namespace {

using database::prepare;
using database::run;

}  // namespace

// The columns are read at offset first, so the position can sit after other columns in a wider
// select.
database::DbResult<ReadingProgress> progress_from_row(const database::Statement& row, int first) {
  database::RowReader r(row);
  ReadingProgress p;
  p.document_id = r.text(first + 0);
  p.page_number = r.u32(first + 1);
  p.scroll_fraction = r.real(first + 2);
  p.zoom = r.real(first + 3);
  p.view_mode = r.text(first + 4);
  p.rotation = r.i32(first + 5);
  p.updated_at = r.optional_text(first + 6);
  // Answers p, or the error for the first column whose value did not fit.
  return r.finish(std::move(p));
}

base::Result<ReadingProgress, std::string> read_reading_progress_json(const base::Json& value) {
  base::RecordReader r(
      value, "ReadingProgress",
      {"documentId", "pageNumber", "scrollFraction", "zoom", "viewMode", "rotation", "updatedAt"},
      base::RecordReader::Form::KeyedInOrder, base::RecordReader::Naming::Type);
  ReadingProgress p;
  p.document_id = r.string(0);
  p.page_number = r.u32(1);
  p.scroll_fraction = r.f64(2);
  p.zoom = r.f64(3);
  p.view_mode = r.string(4);
  p.rotation = r.i32(5);
  p.updated_at = r.optional_string(6);
  return r.finish(std::move(p));
}

ReadingProgress clamp_reading_progress(ReadingProgress p) {
  // Only 0 is raised; there is no upper bound, since the page count is not known here.
  if (p.page_number == 0) p.page_number = 1;
  p.scroll_fraction = std::clamp(p.scroll_fraction, 0.0, 1.0);
  p.zoom = std::clamp(p.zoom, 0.1, 8.0);
  // C++ % keeps the sign of the dividend: -90 % 360 is -90, which becomes 270 below. INT32_MIN %
  // 360 is -128, which becomes 232.
  p.rotation %= 360;
  if (p.rotation < 0) p.rotation += 360;
  return p;
}

AppResult<void> save_reading_progress(AppState& state, ReadingProgress progress) {
  ReadingProgress p = clamp_reading_progress(std::move(progress));
  // The caller's updated_at is always replaced, so a client cannot set an older or newer time.
  p.updated_at = base::now_rfc3339();

  auto conn = ZV_TRY(lock_db(state));
  auto tx = ZV_TRY(database::app_result(database::Transaction::begin(*conn)));
  auto update = ZV_TRY(prepare(
      *conn,
      "UPDATE reading_progress SET page_number = ?2, scroll_fraction = ?3, zoom = ?4,\n"
      "             view_mode = ?5, rotation = ?6, updated_at = ?7 WHERE document_id = ?1"));
  // Both statements take the row's values as ?1 … ?7.
  const auto bind_row = [&p](database::Statement& st) {
    st.bind(1, p.document_id)
        .bind(2, p.page_number)
        .bind(3, p.scroll_fraction)
        .bind(4, p.zoom)
        .bind(5, p.view_mode)
        .bind(6, p.rotation)
        .bind(7, *p.updated_at);
  };
  // The UPDATE comes first; an upsert would clash with the sync outbox trigger once the book's
  // entry exists.
  bind_row(update);
  ZV_CHECK(run(update));
  // No row changed means this document has no position yet, so the same values are inserted.
  if (conn->changes() == 0) {
    auto insert = ZV_TRY(prepare(
        *conn,
        "INSERT INTO reading_progress (document_id, page_number, scroll_fraction, zoom, view_mode, "
        "rotation, updated_at)\n"
        "             VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)"));
    bind_row(insert);
    ZV_CHECK(run(insert));
  }
  // The update and the insert only become visible together once the commit succeeds.
  ZV_CHECK(database::app_result(tx.commit()));
  return {};
}

AppResult<database::RowStep<ReadingProgress>> query_reading_progress(database::Connection& conn,
                                                                     std::string_view document_id) {
  auto st = ZV_TRY(prepare(
      conn,
      "SELECT document_id, page_number, scroll_fraction, zoom, view_mode, rotation, updated_at\n"
      "             FROM reading_progress WHERE document_id = ?1"));
  st.bind(1, document_id);
  // The step is done when no row matches; a row that fails progress_from_row is kept as an
  // unreadable step and not as a failure of the query.
  return database::query_first_row<ReadingProgress>(
      st, [](const database::Statement& row) { return progress_from_row(row, 0); });
}

AppResult<std::optional<ReadingProgress>> load_reading_progress(database::Connection& conn,
                                                                std::string_view document_id) {
  auto row = ZV_TRY(query_reading_progress(conn, document_id));
  // No row gives nullopt, while an unreadable row becomes this call's error through take.
  if (row.done()) return std::optional<ReadingProgress>();
  return std::optional<ReadingProgress>(ZV_TRY(std::move(row).take()));
}

AppResult<std::optional<ReadingProgress>> load_reading_progress(AppState& state,
                                                                std::string_view document_id) {
  auto conn = ZV_TRY(lock_db(state));
  return load_reading_progress(*conn, document_id);
}

void write_progress_text(const ReadingProgress& p, std::string& out) {
  namespace json = base::json_text;
  out += '{';
  json::key(out, "documentId");
  json::string(out, p.document_id);
  out += ',';
  json::key(out, "pageNumber");
  // The u32 page and, below, the i32 rotation are widened to int64 for the number writer.
  json::number(out, std::int64_t{p.page_number});
  out += ',';
  json::key(out, "scrollFraction");
  json::number(out, p.scroll_fraction);
  out += ',';
  json::key(out, "zoom");
  json::number(out, p.zoom);
  out += ',';
  json::key(out, "viewMode");
  json::string(out, p.view_mode);
  out += ',';
  json::key(out, "rotation");
  json::number(out, std::int64_t{p.rotation});
  out += ',';
  json::key(out, "updatedAt");
  // An absent time is written as null.
  json::optional(out, p.updated_at);
  out += '}';
}

void write_progress_member(std::string& out, const std::optional<ReadingProgress>& progress) {
  namespace json = base::json_text;
  json::key(out, "progress");
  if (progress) {
    write_progress_text(*progress, out);
  } else {
    // The key is always written, so the object being written always has a progress member.
    json::null(out);
  }
}

}  // namespace zorvane::documents
