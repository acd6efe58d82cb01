/*
 * Looks books up in the documents table by source URL or by file hash, and records where a book
 * came from; each call prepares its own statement on the caller's connection. Both lookups bind
 * include_removed as ?2, so `?2 OR removed = 0` drops the removed filter when the flag is 1.
 * record_source writes in a fixed order: the book's source, then the removed mark on other rows
 * with that source, then the language.
 */
#include "native/documents/sources.hpp"

#include <cstdint>

#include "native/database/rows.hpp"

namespace zorvane::documents {

AppResult<std::optional<std::string>> document_id_by_source_url(database::Connection& db,
                                                                std::string_view url,
                                                                bool include_removed) {
  // With removed rows allowed, ORDER BY removed puts removed = 0 first, and last_opened_at DESC
  // breaks ties. For example, an active row and a removed row opened later yield the active one.
  auto st = ZV_TRY(
      database::prepare(db,
                        "SELECT id FROM documents WHERE source_url = ?1 AND (?2 OR removed = 0)\n"
                        "ORDER BY removed, last_opened_at DESC LIMIT 1"));
  // The flag goes in as integer 0 or 1 so that SQLite reads `?2 OR ...` as a truth value.
  st.bind(1, url).bind(2, std::int64_t{include_removed ? 1 : 0});
  return database::read_first_row<std::string>(st, database::text_column);
}

AppResult<std::optional<HashMatch>> document_by_hash(database::Connection& db,
                                                     std::string_view hash, bool include_removed) {
  // There is no ORDER BY, so with several rows of the same hash the answer is whichever row SQLite
  // returns first.
  auto st = ZV_TRY(database::prepare(
      db, "SELECT id, file_path FROM documents WHERE file_hash = ?1 AND (?2 OR removed = 0)"));
  st.bind(1, hash).bind(2, std::int64_t{include_removed ? 1 : 0});
  return database::read_first_row<HashMatch>(
      st, [](const database::Statement& row) -> database::DbResult<HashMatch> {
        database::RowReader r(row);
        HashMatch match{r.text(0), r.text(1)};
        return r.finish(std::move(match));
      });
}

AppResult<void> record_source(database::Connection& db, std::string_view id,
                              std::string_view source_url,
                              const std::optional<std::string>& language) {
  // Every statement below shares this layout: the book id as ?1 and the written value as ?2.
  auto run = [&](std::string_view sql, std::string_view value) -> AppResult<void> {
    auto st = ZV_TRY(database::prepare(db, sql));
    st.bind(1, id).bind(2, value);
    return database::run(st);
  };
  ZV_CHECK(run("UPDATE documents SET source_url = ?2 WHERE id = ?1", source_url));
  // `id != ?1` keeps the book just recorded in the library while other rows with that URL are
  // marked removed.
  ZV_CHECK(run("UPDATE documents SET removed = 1 WHERE source_url = ?2 AND id != ?1", source_url));
  if (language) {
    // `source_language IS NULL` means a language already stored is never overwritten.
    ZV_CHECK(
        run("UPDATE documents SET source_language = ?2 WHERE id = ?1 AND source_language IS NULL",
            *language));
  }
  return {};
}

}  // namespace zorvane::documents
