/*
 * Reads and writes the sync columns of the documents table, and defines how reading_progress rows
 * move between devices. Lookups match books by file_hash, and writes are UPDATEs keyed by id.
 * take_folder_move and upsert_progress apply a remote change only when its timestamp is not older
 * than the stored one, and the comparison is made in SQL. kSyncedProgress gathers the table name,
 * collect_progress, upsert_progress and a key query into one database::SyncedRows.
 */
#include "native/documents/synced_books.hpp"

#include <limits>

#include "native/database/rows.hpp"
#include "native/documents/progress.hpp"

namespace zorvane::documents {

using database::prepare;
using database::run;

AppResult<std::optional<BookByHash>> find_book_by_hash(database::Connection& db,
                                                       std::string_view file_hash) {
  // No removed filter and no ORDER BY: with several rows of this hash, the first row SQLite
  // returns is used.
  auto st =
      ZV_TRY(prepare(db, "SELECT id, file_path, sync_enabled FROM documents WHERE file_hash = ?1"));
  st.bind(1, file_hash);
  return database::read_first_row<BookByHash>(st, [](const database::Statement& row) {
    database::RowReader r(row);
    BookByHash book{r.text(0), r.text(1), r.boolean(2)};
    return r.finish(std::move(book));
  });
}

database::DbResult<std::optional<std::string>> find_synced_book_id(database::StatementCache& cache,
                                                                   std::string_view file_hash) {
  // The statement comes from the cache rather than being prepared on every call, and it is bound
  // again each time.
  auto& st =
      *ZV_TRY(cache.get("SELECT id FROM documents WHERE file_hash = ?1 AND sync_enabled = 1"));
  st.bind(1, file_hash);
  return st.query_one([](database::Statement& s) { return s.column_text(0); });
}

AppResult<std::int64_t> count_synced_books(database::Connection& db) {
  auto st =
      ZV_TRY(prepare(db, "SELECT count(*) FROM documents WHERE sync_enabled = 1 AND removed = 0"));
  auto n = ZV_TRY(database::read_first_row<std::int64_t>(st, [](const database::Statement& row) {
    database::RowReader r(row);
    return r.finish(r.i64(0));
  }));
  // count(*) always yields one row, so value_or(0) only satisfies the optional shape that
  // read_first_row returns.
  return n.value_or(0);
}

AppResult<void> set_sync_enabled(database::Connection& db, std::string_view id, bool enabled) {
  auto st = ZV_TRY(prepare(db, "UPDATE documents SET sync_enabled = ?2 WHERE id = ?1"));
  // The bool is stored as integer 0 or 1.
  st.bind(1, id).bind(2, enabled ? 1 : 0);
  return run(st);
}

AppResult<void> mark_synced(database::Connection& db, std::string_view id,
                            const std::optional<std::string>& language) {
  // Clearing removed as well brings the book back into the library, so count_synced_books counts
  // it again.
  auto on = ZV_TRY(prepare(db, "UPDATE documents SET sync_enabled = 1, removed = 0 WHERE id = ?1"));
  on.bind(1, id);
  ZV_CHECK(run(on));
  // Without a language, only the first write happens.
  if (!language) return {};
  auto fill = ZV_TRY(prepare(
      db, "UPDATE documents SET source_language = ?2 WHERE id = ?1 AND source_language IS NULL"));
  fill.bind(1, id).bind(2, *language);
  return run(fill);
}

database::DbResult<std::uint64_t> take_folder_move(database::StatementCache& cache,
                                                   std::string_view id,
                                                   const std::optional<std::string>& folder_id,
                                                   const std::optional<std::string>& moved_at) {
  auto& st = *ZV_TRY(
      cache.get("UPDATE documents SET folder_id = ?2, folder_updated_at = ?3\nWHERE id = ?1 AND "
                "(folder_updated_at IS NULL OR ?3 >= folder_updated_at) AND folder_id IS NOT ?2"));
  st.bind(1, id).bind(2, folder_id).bind(3, moved_at);
  ZV_CHECK(st.run());
  // changes() reports the rows touched by the UPDATE just run, so 0 means the move was refused.
  return static_cast<std::uint64_t>(cache.connection().changes());
}

// ---- reading positions ----------------------------------------------------------------

namespace {

// The names and types follow the order of the columns in collect_progress's SELECT. "doc" is
// filled from d.file_hash, so other devices know the book by its hash, not by its local id.
constexpr database::RecordField kProgressFields[] = {
    {"doc", database::RecordColumn::Text},
    {"pageNumber", database::RecordColumn::Int},
    {"scrollFraction", database::RecordColumn::Decimal},
    {"zoom", database::RecordColumn::Decimal},
    {"viewMode", database::RecordColumn::Text},
    {"rotation", database::RecordColumn::Int},
    {"updatedAt", database::RecordColumn::Text}};

database::DbResult<std::optional<base::Json>> collect_progress(database::Connection& db,
                                                               std::string_view key) {
  // The key is the local document id, and the join adds the book's file_hash.
  return database::collect_record(
      db,
      "SELECT d.file_hash, p.page_number, p.scroll_fraction, p.zoom, p.view_mode, p.rotation, "
      "p.updated_at\nFROM reading_progress p JOIN documents d ON d.id = p.document_id WHERE "
      "p.document_id = ?1",
      kProgressFields, key);
}

// A value the record gave, after the limits; one it lacks stays missing, for its column's rule.
template <class T, class Given>
std::optional<T> given_as(const std::optional<Given>& given, T held) {
  // `held` is always computed, but it is bound only when the record carried the field; a missing
  // field binds as nullopt.
  return given ? std::optional<T>(held) : std::nullopt;
}

// Another device's position is held to the limits of a save here, so a reader never reopens
// at a zoom or scroll it could not have saved itself.
database::DbResult<std::uint64_t> upsert_progress(database::StatementCache& cache,
                                                  const base::Json& c, const std::string& book) {
  using database::record_decimal;
  using database::record_text;
  // A malformed page or rotation ends the upsert with that error. Rotation is bounded to int32, so
  // the cast below cannot truncate.
  const auto page = ZV_TRY(database::record_page(c, "pageNumber"));
  const auto rotation = ZV_TRY(
      database::record_integer_within(c, "rotation", std::numeric_limits<std::int32_t>::min(),
                                      std::numeric_limits<std::int32_t>::max()));
  const auto scroll = record_decimal(c, "scrollFraction");
  const auto zoom = record_decimal(c, "zoom");
  ReadingProgress given;
  if (page) given.page_number = static_cast<std::uint32_t>(*page);
  if (scroll) given.scroll_fraction = *scroll;
  if (zoom) given.zoom = *zoom;
  if (rotation) given.rotation = static_cast<std::int32_t>(*rotation);
  // Only the fields that were given are set before clamping. Fields left at ReadingProgress
  // defaults are clamped too, but given_as never binds them.
  const ReadingProgress held = clamp_reading_progress(std::move(given));
  // The UPDATE applies only when the incoming updatedAt is not older than the stored one. The
  // INSERT's ON CONFLICT DO NOTHING means it never replaces an existing row, so an older record
  // leaves that row as it was.
  return database::update_or_insert(
      cache,
      "UPDATE reading_progress SET page_number = ?2, scroll_fraction = ?3, zoom = ?4, view_mode "
      "= ?5, rotation = ?6, updated_at = ?7\nWHERE document_id = ?1 AND ?7 >= updated_at",
      "INSERT INTO reading_progress (document_id, page_number, scroll_fraction, zoom, "
      "view_mode, rotation, updated_at)\nVALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)\nON "
      "CONFLICT(document_id) DO NOTHING",
      [&](database::Statement& st) {
        // The page is bound after clamping, widened to int64.
        st.bind(1, book).bind(2, given_as(page, std::int64_t{held.page_number}));
        st.bind(3, given_as(scroll, held.scroll_fraction)).bind(4, given_as(zoom, held.zoom));
        // viewMode and updatedAt are not clamped; they are bound exactly as the record gives them.
        st.bind(5, record_text(c, "viewMode"))
            .bind(6, given_as(rotation, std::int64_t{held.rotation}));
        st.bind(7, record_text(c, "updatedAt"));
      });
}

}  // namespace

// The key query returns document_id AS key for ?1, the same local id that collect_progress binds
// as its key.
const database::SyncedRows kSyncedProgress{
    "reading_progress",
    collect_progress,
    true,
    upsert_progress,
    nullptr,
    "SELECT document_id AS key FROM reading_progress WHERE document_id = ?1",
    {}};

}  // namespace zorvane::documents
