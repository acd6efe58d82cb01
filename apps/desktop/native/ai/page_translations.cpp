/*
 * Lists the stored passage and whole-page translations of one page, and turns each row into the
 * JSON the listing command returns. list_page_translations holds the database lock for the query.
 * Word analyses, explanations and recognised texts on the same page are left out by the kind
 * filter.
 */
#include "native/ai/page_translations.hpp"

#include "native/core/state.hpp"
#include "native/database/rows.hpp"

namespace zorvane::ai {

// At most 50 rows come back, newest first, and only of the kinds selection and page_image. An
// unknown document gives an empty list, which the command sends as [].
AppResult<std::vector<StoredTranslation>> list_page_translations(AppState& state,
                                                                 std::string_view document_id,
                                                                 std::uint32_t page) {
  auto db = ZV_TRY(lock_db(state));
  auto st = ZV_TRY(database::prepare(
      *db,
      "SELECT id, document_id, page, kind, source_text, translated_text, source_language, "
      "target_language, style, provider, model, created_at FROM translations "
      "WHERE document_id = ?1 AND page = ?2 AND kind IN ('selection', 'page_image') "
      "ORDER BY created_at DESC LIMIT 50"));
  st.bind(1, document_id).bind(2, page);
  return database::read_rows<StoredTranslation>(st, [](const database::Statement& row) {
    database::RowReader r(row);
    StoredTranslation t;
    t.id = r.text(0);
    t.document_id = r.text(1);
    // The query filters on the given page, so every row has one and it is read as a plain number.
    t.page = r.u32(2);
    t.kind = r.text(3);
    t.source_text = r.text(4);
    t.translated_text = r.text(5);
    // A NULL source language gives an absent one. Page-image rows are stored that way, as the page
    // listing test shows.
    t.source_language = r.optional_text(6);
    t.target_language = r.text(7);
    t.style = r.text(8);
    t.provider = r.text(9);
    t.model = r.text(10);
    t.created_at = r.text(11);
    return r.finish(std::move(t));
  });
}

// The key order is fixed. The page listing test checks the exact sequence from id to createdAt.
base::OrderedJson stored_translation_to_json(const StoredTranslation& t) {
  base::OrderedJson j = base::OrderedJson::object();
  j["id"] = t.id;
  j["documentId"] = t.document_id;
  j["page"] = t.page;
  j["kind"] = t.kind;
  j["sourceText"] = t.source_text;
  j["translatedText"] = t.translated_text;
  // An absent source language is sent as JSON null, not as an empty string.
  j["sourceLanguage"] =
      t.source_language ? base::OrderedJson(*t.source_language) : base::OrderedJson(nullptr);
  j["targetLanguage"] = t.target_language;
  j["style"] = t.style;
  j["provider"] = t.provider;
  j["model"] = t.model;
  j["createdAt"] = t.created_at;
  return j;
}

}  // namespace zorvane::ai
