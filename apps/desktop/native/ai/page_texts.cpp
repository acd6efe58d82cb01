/*
 * Reads a document's cached AI results from the translations table for the saved panel: page-image
 * translations, recognised pages, and the newest accepted selection translation of a page. The
 * caller already holds the database connection, so none of these functions locks it. Each filters
 * rows by document and kind text, and orders them so that the first row of each page is the one
 * preferred.
 */
#include "native/ai/page_texts.hpp"

#include <utility>

#include "native/database/rows.hpp"

namespace zorvane::ai {

using database::RowReader;

// Rows without a page are left out. Within one page, several entries come newest first, so the
// first row of a page is its latest translation.
AppResult<std::vector<CachedPageText>> page_image_translations(database::Connection& db,
                                                               std::string_view document_id) {
  auto st = ZV_TRY(database::prepare(
      db,
      "SELECT page, source_text, translated_text, created_at FROM translations\n"
      "             WHERE document_id = ?1 AND kind = 'page_image' AND page IS NOT NULL "
      "ORDER BY page ASC, created_at DESC"));
  st.bind(1, document_id);
  return database::read_rows<CachedPageText>(st, [](const database::Statement& row) {
    RowReader r(row);
    CachedPageText t{r.u32(0), r.text(1), r.text(2), r.text(3)};
    return r.finish(std::move(t));
  });
}

// Only rows with a page and a non-empty recognised text are kept. style = 'ai' is 1 for the AI's
// readings and 0 otherwise, so sorting it descending puts them first within a page, each group
// newest first.
AppResult<std::vector<RecognisedPage>> recognised_pages(database::Connection& db,
                                                        std::string_view document_id) {
  auto st = ZV_TRY(
      database::prepare(db,
                        "SELECT page, source_text, created_at FROM translations\n"
                        "             WHERE document_id = ?1 AND kind = 'ocr' AND page IS NOT NULL "
                        "AND source_text != ''\n"
                        "             ORDER BY page ASC, style = 'ai' DESC, created_at DESC"));
  st.bind(1, document_id);
  return database::read_rows<RecognisedPage>(st, [](const database::Statement& row) {
    RowReader r(row);
    RecognisedPage t{r.u32(0), r.text(1), r.text(2)};
    return r.finish(std::move(t));
  });
}

// Walks the page's selections newest first and returns the translation of the first one whose
// source accept takes. With no such selection the result is an empty optional. Errors from the
// cache or from a step end the walk as errors.
AppResult<std::optional<std::string>> newest_selection_translation(
    database::StatementCache& cache, std::string_view document_id, std::uint32_t page,
    const std::function<bool(std::string_view source)>& accept) {
  auto& selections = *ZV_TRY(database::app_result(
      cache.get("SELECT source_text, translated_text FROM translations\n"
                "             WHERE document_id = ?1 AND page = ?2 AND kind = 'selection' "
                "ORDER BY created_at DESC")));
  // Binding happens on every call, because the cached statement is reused with another document
  // and page.
  selections.bind(1, document_id).bind(2, page);
  using Selection = std::pair<std::string, std::string>;
  for (;;) {
    auto row = ZV_TRY(database::next_row<Selection>(selections, [](const database::Statement& st) {
      RowReader r(st);
      Selection selection{r.text(0), r.text(1)};
      return r.finish(std::move(selection));
    }));
    if (row.done()) return std::optional<std::string>();
    // A row that cannot be read is skipped, so one bad row never hides older ones.
    if (row.unreadable()) continue;  // passed over
    if (accept(row.row().first)) {
      // The walk stops partway through the result, and the reset readies the cached statement for
      // its next use.
      selections.reset();
      return std::optional<std::string>(std::move(row.row().second));
    }
  }
}

}  // namespace zorvane::ai
