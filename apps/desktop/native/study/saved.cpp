/*
 * Saves selected passages with their translations and builds, for each book, the list of saved
 * sentences and one translated text per page. Saving does nothing when the privacy setting turns
 * stored translations off. Otherwise the trimmed text is hashed, so saving the same text on the
 * same page updates one row. Listing reads the rows whose origin is not page, then fills a page
 * map in three passes under one lock. Each pass adds only pages still missing, and the map's key
 * order gives ascending pages.
 */
#include "native/study/saved.hpp"

#include <fmt/format.h>

#include <map>

#include "ai-core/json_answer.hpp"
#include "base/clock.hpp"
#include "base/ids.hpp"
#include "base/record_reader.hpp"
#include "base/text.hpp"
#include "native/ai/page_texts.hpp"
#include "native/core/settings.hpp"
#include "native/core/state.hpp"
#include "native/database/rows.hpp"
#include "native/database/statement_cache.hpp"

namespace zorvane::study {

using database::prepare;
using database::read_first_row;
using database::read_rows;
using database::RowReader;
using database::run;

namespace {

// The order must match sentence_from_row's indices 0 to 7; text_hash is written but not read back.
constexpr std::string_view kSentenceColumns =
    "id, document_id, page, text, translation, origin, created_at, updated_at";

database::DbResult<SavedSentence> sentence_from_row(const database::Statement& row) {
  RowReader r(row);
  SavedSentence s;
  s.id = r.text(0);
  s.document_id = r.text(1);
  s.page = r.u32(2);
  s.text = r.text(3);
  s.translation = r.optional_text(4);
  s.origin = r.text(5);
  s.created_at = r.text(6);
  s.updated_at = r.text(7);
  return r.finish(std::move(s));
}

// The three origins save_sentence accepts. Rows of origin page stay out of the sentence list and
// feed the page texts instead.
bool known_origin(std::string_view origin) {
  return origin == "box" || origin == "page" || origin == "selection";
}

// An absent or blank text becomes none; otherwise the ends are trimmed.
std::optional<std::string> trimmed_or_none(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const std::string_view trimmed = base::text::trim(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// decode_utf8 advances pos past each code point, which is why the loop has no increment of its
// own.
std::size_t count_non_white_space(std::string_view s) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < s.size();) {
    if (!base::text::is_white_space(base::text::decode_utf8(s, pos))) ++count;
  }
  return count;
}

// Whether a translated selection is (nearly) the whole recognised text: at least 90 % of its
// visible characters. A recognised text without any covers nothing.
bool covers(std::string_view selection_source, std::size_t recognised_chars) {
  // Multiplying both sides avoids a division. With 100 visible recognised characters, a selection
  // of 90 covers (900 >= 900) and one of 89 does not (890 < 900).
  if (recognised_chars == 0) return false;
  return 10 * count_non_white_space(selection_source) >= 9 * recognised_chars;
}

// The paragraphs' translations, trimmed, blank ones dropped, joined by a blank line; none
// when the stored text is not a page translation or holds no translation.
std::optional<std::string> page_image_translation(std::string_view stored) {
  // A stored text that does not parse as a page-image answer gives none, and the caller skips that
  // row.
  auto output = ai_core::parse_json_answer<ai_core::PageImageOutput>(stored);
  if (!output) return std::nullopt;
  std::string joined;
  for (const auto& paragraph : output->paragraphs) {
    const std::string_view t = base::text::trim(paragraph.translation);
    if (t.empty()) continue;
    // The separator goes only between kept paragraphs, so dropped blank ones leave no extra blank
    // lines.
    if (!joined.empty()) joined += "\n\n";
    joined += t;
  }
  if (joined.empty()) return std::nullopt;
  return joined;
}

AppResult<SavedSentence> read_sentence(AppState& state, std::string_view id) {
  auto db = ZV_TRY(lock_db(state));
  auto st = ZV_TRY(
      prepare(*db, fmt::format("SELECT {} FROM saved_sentences WHERE id = ?1", kSentenceColumns)));
  st.bind(1, id);
  auto sentence = ZV_TRY(read_first_row<SavedSentence>(st, sentence_from_row));
  if (!sentence) return base::err(AppError::not_found(fmt::format("sentence {}", id)));
  return std::move(*sentence);
}

// The row of the passage, updated when it exists and inserted otherwise, in one transaction.
// Not an upsert: the update branch of INSERT … ON CONFLICT DO UPDATE would run the outbox
// trigger's INSERT OR REPLACE under ABORT and fail once the row's sync entry exists.
AppResult<std::string> write_sentence(database::Connection& db, const SaveSentenceRequest& request,
                                      std::string_view text, std::string_view hash,
                                      const std::optional<std::string>& translation,
                                      std::string_view now) {
  // The update, the insert and the id read all sit in this transaction; an early return through
  // ZV_TRY leaves before commit.
  auto tx = ZV_TRY(database::app_result(database::Transaction::begin(db)));

  auto update = ZV_TRY(prepare(
      db,
      "UPDATE saved_sentences SET translation = COALESCE(?4, translation), updated_at = ?5\n"
      "             WHERE document_id = ?1 AND page = ?2 AND text_hash = ?3"));
  // The passage is matched by book, page and the hash of the trimmed text. COALESCE keeps the
  // stored translation when this save brings none.
  update.bind(1, request.document_id).bind(2, request.page).bind(3, hash);
  update.bind(4, translation).bind(5, now);
  ZV_CHECK(run(update));
  // Zero changed rows means no match, so a row with a fresh id and this request's origin is
  // inserted. A matched row keeps its origin and created_at.
  if (db.changes() == 0) {
    auto insert = ZV_TRY(
        prepare(db,
                "INSERT INTO saved_sentences (id, document_id, page, text, text_hash, translation, "
                "origin, created_at, updated_at)\n"
                "             VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?8)"));
    insert.bind(1, base::uuid_v4()).bind(2, request.document_id).bind(3, request.page);
    insert.bind(4, text).bind(5, hash).bind(6, translation).bind(7, request.origin).bind(8, now);
    ZV_CHECK(run(insert));
  }

  // Both branches read the id back by the same key, since the update branch does not know it.
  auto find = ZV_TRY(prepare(
      db,
      "SELECT id FROM saved_sentences WHERE document_id = ?1 AND page = ?2 AND text_hash = ?3"));
  find.bind(1, request.document_id).bind(2, request.page).bind(3, hash);
  auto id = ZV_TRY(read_first_row<std::string>(find, [](const database::Statement& row) {
    RowReader r(row);
    std::string id = r.text(0);
    return r.finish(std::move(id));
  }));
  ZV_CHECK(database::app_result(tx.commit()));
  // The row was just written under this lock; only a failing read leaves it unnamed.
  if (!id) return base::err(AppError::internal("saved sentence vanished after its write"));
  return std::move(*id);
}

using PageMap = std::map<std::uint32_t, SavedPageText>;

// Saved page translations come first: the most recently updated one per page.
AppResult<void> gather_saved_pages(database::Connection& db, std::string_view document_id,
                                   PageMap& pages) {
  // updated_at DESC puts each page's newest row first, and try_emplace below keeps only that first
  // row.
  auto st = ZV_TRY(
      prepare(db,
              "SELECT page, text, translation, updated_at FROM saved_sentences\n"
              "             WHERE document_id = ?1 AND origin = 'page' AND translation IS NOT NULL "
              "ORDER BY page ASC, updated_at DESC"));
  st.bind(1, document_id);
  auto rows = ZV_TRY(read_rows<SavedPageText>(st, [](const database::Statement& row) {
    RowReader r(row);
    // Rows of this pass are labelled "text"; gather_recognised may relabel them "ocr".
    SavedPageText p{r.u32(0), r.text(1), r.text(2), "text", r.text(3)};
    return r.finish(std::move(p));
  }));
  for (auto& row : rows) pages.try_emplace(row.page, std::move(row));
  return {};
}

// Then, for pages still without one, the newest readable page-image translation of the AI
// result cache.
AppResult<void> gather_page_images(database::Connection& db, std::string_view document_id,
                                   PageMap& pages) {
  auto rows = ZV_TRY(ai::page_image_translations(db, document_id));
  for (auto& row : rows) {
    // Pages already filled by saved translations are skipped; after that, emplace keeps the first
    // readable row for each page.
    if (pages.contains(row.page)) continue;
    auto translation = page_image_translation(row.translated_text);
    if (!translation) continue;
    pages.emplace(row.page,
                  SavedPageText{row.page, std::move(row.source_text), std::move(*translation), "ai",
                                std::move(row.created_at)});
  }
  return {};
}

// Last, recognised pages. A saved page text that was the recognised text is relabelled; a
// page without an entry takes a translated selection that covers its recognised text.
AppResult<void> gather_recognised(database::Connection& db, std::string_view document_id,
                                  PageMap& pages) {
  auto rows = ZV_TRY(ai::recognised_pages(db, document_id));
  // One cache is made here and handed to each page's look-up.
  database::StatementCache selections(db);
  for (auto& rec : rows) {
    if (auto it = pages.find(rec.page); it != pages.end()) {
      // An existing entry is never replaced. Only the "text" label changes; an "ai" entry keeps
      // its own.
      if (it->second.source == "text") it->second.source = "ocr";
      continue;
    }
    // Counted once per page and captured by the predicate, which tests each candidate selection
    // against it.
    const std::size_t recognised_chars = count_non_white_space(rec.text);
    auto translation = ZV_TRY(ai::newest_selection_translation(
        selections, document_id, rec.page,
        [&](std::string_view source) { return covers(source, recognised_chars); }));
    // A page with no covering selection stays out of the list.
    if (!translation) continue;
    pages.emplace(rec.page, SavedPageText{rec.page, std::move(rec.text), std::move(*translation),
                                          "ocr", std::move(rec.created_at)});
  }
  return {};
}

}  // namespace

base::OrderedJson saved_sentence_to_json(const SavedSentence& s) {
  base::OrderedJson j = base::OrderedJson::object();
  j["id"] = s.id;
  j["documentId"] = s.document_id;
  j["page"] = s.page;
  j["text"] = s.text;
  // A missing translation is written as null, not left out.
  j["translation"] = s.translation ? base::OrderedJson(*s.translation) : base::OrderedJson(nullptr);
  j["origin"] = s.origin;
  j["createdAt"] = s.created_at;
  j["updatedAt"] = s.updated_at;
  return j;
}

base::OrderedJson saved_page_text_to_json(const SavedPageText& p) {
  base::OrderedJson j = base::OrderedJson::object();
  j["page"] = p.page;
  j["text"] = p.text;
  j["translation"] = p.translation;
  j["source"] = p.source;
  j["createdAt"] = p.created_at;
  return j;
}

base::OrderedJson saved_list_to_json(const SavedList& list) {
  base::OrderedJson sentences = base::OrderedJson::array();
  for (const auto& s : list.sentences) sentences.push_back(saved_sentence_to_json(s));
  base::OrderedJson pages = base::OrderedJson::array();
  for (const auto& p : list.page_texts) pages.push_back(saved_page_text_to_json(p));
  base::OrderedJson j = base::OrderedJson::object();
  j["sentences"] = std::move(sentences);
  j["pageTexts"] = std::move(pages);
  // saving comes from the settings at the time of listing.
  j["saving"] = list.saving;
  return j;
}

base::Result<SaveSentenceRequest, std::string> read_save_sentence_request(const base::Json& value) {
  // Reads like the note request: an object by names, or an array of these five values in this
  // order.
  base::RecordReader r(value, "SaveSentenceRequest",
                       {"documentId", "page", "text", "translation", "origin"},
                       base::RecordReader::Form::ObjectOrArray);
  SaveSentenceRequest req;
  req.document_id = r.string(0);
  req.page = r.u32(1);
  req.text = r.string(2);
  req.translation = r.optional_string(3);
  req.origin = r.string(4);
  return r.finish(std::move(req));
}

AppResult<std::optional<SavedSentence>> save_sentence(AppState& state,
                                                      const SaveSentenceRequest& request) {
  const Settings settings = ZV_TRY(load_settings(state));
  // With storing off the call answers success and no sentence, before the text or origin is
  // checked, so a blank text is not refused then.
  if (!settings.privacy.storeTranslations) return std::optional<SavedSentence>();

  const std::string text(base::text::trim(request.text));
  // Both refusals are internal errors and come before the lock.
  if (text.empty()) return base::err(AppError::internal(std::string(kEmptySentence)));
  if (!known_origin(request.origin)) {
    return base::err(AppError::internal(fmt::format("unknown sentence origin {}", request.origin)));
  }
  const std::optional<std::string> translation = trimmed_or_none(request.translation);
  // The hash is of the trimmed text, so texts that differ only in outer white space reach the same
  // row.
  const std::string hash = base::text::sentence_text_hash(text);
  const std::string now = base::now_rfc3339();

  // The write and the read-back take separate lock spans, and only the id passes between them.
  std::string id;
  {
    auto db = ZV_TRY(lock_db(state));
    id = ZV_TRY(write_sentence(*db, request, text, hash, translation, now));
  }
  return std::optional<SavedSentence>(ZV_TRY(read_sentence(state, id)));
}

AppResult<SavedList> list_saved(AppState& state, std::string_view document_id) {
  SavedList list;
  // Settings load before the lock, and a failure there fails the whole list.
  list.saving = ZV_TRY(load_settings(state)).privacy.storeTranslations;

  auto db = ZV_TRY(lock_db(state));
  // Page translations are kept out of the sentences and appear only as page texts.
  auto st = ZV_TRY(prepare(
      *db,
      fmt::format("SELECT {} FROM saved_sentences WHERE document_id = ?1 AND origin != 'page'\n"
                  "             ORDER BY page ASC, created_at ASC, rowid ASC",
                  kSentenceColumns)));
  st.bind(1, document_id);
  list.sentences = ZV_TRY(read_rows<SavedSentence>(st, sentence_from_row));

  PageMap pages;
  // The pass order sets precedence: a saved page translation beats the cache, and both beat a
  // covering selection.
  ZV_CHECK(gather_saved_pages(*db, document_id, pages));
  ZV_CHECK(gather_page_images(*db, document_id, pages));
  ZV_CHECK(gather_recognised(*db, document_id, pages));
  list.page_texts.reserve(pages.size());
  // std::map iterates in ascending key order, so page_texts comes out sorted by page.
  for (auto& [page, text] : pages) list.page_texts.push_back(std::move(text));
  return list;
}

// An unknown id deletes nothing and still succeeds.
AppResult<void> delete_sentence(AppState& state, std::string_view id) {
  auto db = ZV_TRY(lock_db(state));
  auto st = ZV_TRY(prepare(*db, "DELETE FROM saved_sentences WHERE id = ?1"));
  st.bind(1, id);
  ZV_CHECK(run(st));
  return {};
}

}  // namespace zorvane::study
