/*
 * Saves, looks up, edits and deletes vocabulary words along with the places they were met, and
 * writes entries as JSON text. Every read goes through query_vocabulary: it chooses a WHERE clause
 * by filter kind, reads a capped, newest-first list of words, then fills each word's contexts by
 * rerunning one prepared statement. save_vocabulary writes the word and its context inside one
 * immediate transaction. Like the other changes, it then drops the lock and reloads the entry
 * through load_vocabulary_entry. write_entry_text is the single JSON writer for both the list text
 * and the parsed tree.
 */
#include "native/study/vocabulary.hpp"

#include <fmt/format.h>

#include "base/clock.hpp"
#include "base/ids.hpp"
#include "base/json_text.hpp"
#include "base/record_reader.hpp"
#include "base/text.hpp"
#include "native/core/state.hpp"
#include "native/database/rows.hpp"

namespace zorvane::study {

using database::prepare;
using database::read_first_row;
using database::read_rows;
using database::RowReader;
using database::run;

namespace {

// Binds only ?1; query_vocabulary binds no ?2 for this kind.
constexpr std::string_view kByIdCondition = "v.id = ?1";
// A NULL ?1 skips the language test and a NULL ?2 skips the text test. Otherwise ?2 is a LIKE
// pattern tried against form, lemma and translation.
constexpr std::string_view kListingCondition =
    "(?1 IS NULL OR v.language = ?1) AND (?2 IS NULL OR v.surface_form LIKE ?2 OR v.lemma LIKE ?2 "
    "OR v.translation LIKE ?2)";

// Column order matches the entry SELECT in query_vocabulary. finish turns the reads into the
// DbResult.
database::DbResult<VocabularyEntry> entry_from_row(const database::Statement& row) {
  RowReader r(row);
  VocabularyEntry e;
  e.id = r.text(0);
  e.language = r.text(1);
  e.surface_form = r.text(2);
  e.lemma = r.optional_text(3);
  e.translation = r.optional_text(4);
  e.notes = r.optional_text(5);
  e.familiarity = r.text(6);
  e.created_at = r.text(7);
  return r.finish(std::move(e));
}

// All four columns are optional: the LEFT JOIN gives a NULL title when the book row is missing,
// and a context may have no book, page or sentence.
database::DbResult<VocabularyContext> context_from_row(const database::Statement& row) {
  RowReader r(row);
  VocabularyContext c;
  c.document_id = r.optional_text(0);
  c.document_title = r.optional_text(1);
  c.page = r.optional_u32(2);
  c.sentence = r.optional_text(3);
  return r.finish(std::move(c));
}

// The only values set_vocabulary_familiarity accepts; "new" is also what a fresh word gets.
bool known_familiarity(std::string_view value) {
  return value == "new" || value == "learning" || value == "known";
}

// The word's row: updated when the language and form are stored, inserted otherwise. Its id.
AppResult<std::string> write_word(database::Connection& db, const SaveVocabularyRequest& request,
                                  std::string_view surface_form, std::string_view now) {
  // Matched on the language as given and the trimmed form.
  auto find =
      ZV_TRY(prepare(db, "SELECT id FROM vocabulary WHERE language = ?1 AND surface_form = ?2"));
  find.bind(1, request.language).bind(2, surface_form);
  auto existing = ZV_TRY(read_first_row<std::string>(find, [](const database::Statement& row) {
    RowReader r(row);
    std::string id = r.text(0);
    return r.finish(std::move(id));
  }));
  if (existing) {
    // COALESCE keeps a stored lemma, translation or notes when the request omits it. Saving
    // "plump" again with only a translation therefore keeps its notes. Familiarity is not touched.
    auto update = ZV_TRY(prepare(
        db,
        "UPDATE vocabulary SET lemma = COALESCE(?2, lemma), translation = COALESCE(?3, "
        "translation),\n"
        "                       notes = COALESCE(?4, notes), updated_at = ?5 WHERE id = ?1"));
    update.bind(1, *existing).bind(2, request.lemma).bind(3, request.translation);
    update.bind(4, request.notes).bind(5, now);
    ZV_CHECK(run(update));
    return std::move(*existing);
  }
  std::string id = base::uuid_v4();
  auto insert = ZV_TRY(prepare(
      db,
      "INSERT INTO vocabulary (id, language, surface_form, lemma, translation, notes, familiarity, "
      "created_at, updated_at)\n"
      "                     VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'new', ?7, ?7)"));
  insert.bind(1, id).bind(2, request.language).bind(3, surface_form).bind(4, request.lemma);
  insert.bind(5, request.translation).bind(6, request.notes).bind(7, now);
  ZV_CHECK(run(insert));
  return id;
}

// The place the word was met, once per book, page and sentence (NULLs compare equal).
AppResult<void> write_context(database::Connection& db, std::string_view word_id,
                              const SaveVocabularyRequest& request, std::string_view now) {
  auto exists = ZV_TRY(
      prepare(db,
              "SELECT EXISTS(SELECT 1 FROM vocabulary_context WHERE vocabulary_id = ?1\n"
              "                   AND document_id IS ?2 AND page IS ?3 AND sentence IS ?4)"));
  exists.bind(1, word_id).bind(2, request.document_id).bind(3, request.page);
  exists.bind(4, request.sentence);
  auto found = ZV_TRY(read_first_row<bool>(exists, [](const database::Statement& row) {
    return database::DbResult<bool>(row.column_int64(0) != 0);
  }));
  // No row or a false EXISTS both lead to the insert.
  if (found.value_or(false)) return {};
  auto insert = ZV_TRY(prepare(
      db,
      "INSERT INTO vocabulary_context (vocabulary_id, document_id, page, sentence, created_at)\n"
      "                     VALUES (?1, ?2, ?3, ?4, ?5)"));
  insert.bind(1, word_id).bind(2, request.document_id).bind(3, request.page);
  insert.bind(4, request.sentence).bind(5, now);
  return run(insert);
}

// Keys are written in a fixed order, and absent optionals go through json::optional. updated_at is
// not part of the output.
void write_entry_text(const VocabularyEntry& e, std::string& out) {
  namespace json = base::json_text;
  out += '{';
  json::key(out, "id");
  json::string(out, e.id);
  out += ',';
  json::key(out, "language");
  json::string(out, e.language);
  out += ',';
  json::key(out, "surfaceForm");
  json::string(out, e.surface_form);
  out += ',';
  json::key(out, "lemma");
  json::optional(out, e.lemma);
  out += ',';
  json::key(out, "translation");
  json::optional(out, e.translation);
  out += ',';
  json::key(out, "notes");
  json::optional(out, e.notes);
  out += ',';
  json::key(out, "familiarity");
  json::string(out, e.familiarity);
  out += ',';
  json::key(out, "createdAt");
  json::string(out, e.created_at);
  out += ',';
  json::key(out, "contexts");
  out += '[';
  for (std::size_t k = 0; k < e.contexts.size(); ++k) {
    const VocabularyContext& c = e.contexts[k];
    if (k > 0) out += ',';
    out += '{';
    json::key(out, "documentId");
    json::optional(out, c.document_id);
    out += ',';
    json::key(out, "documentTitle");
    json::optional(out, c.document_title);
    out += ',';
    json::key(out, "page");
    json::optional(out, c.page);
    out += ',';
    json::key(out, "sentence");
    json::optional(out, c.sentence);
    out += '}';
  }
  out += "]}";
}

}  // namespace

// One writer for the record: the tree is read back from its text.
base::OrderedJson vocabulary_entry_to_json(const VocabularyEntry& e) {
  // The tree therefore has exactly the keys and order of the list text.
  std::string out;
  write_entry_text(e, out);
  return base::OrderedJson::parse(out);
}

std::string vocabulary_list_text(const std::vector<VocabularyEntry>& entries) {
  std::string out;
  // A capacity hint only: 2 for the brackets, then 256 plus the form per entry and 96 plus the
  // sentence per context. Example: "plump" with one 14-character sentence reserves 2 + 256 + 5 +
  // 96 + 14 = 373. Longer output still grows the string.
  std::size_t guess = 2;
  for (const auto& e : entries) {
    guess += 256 + e.surface_form.size();
    for (const auto& c : e.contexts) guess += 96 + (c.sentence ? c.sentence->size() : 0);
  }
  out.reserve(guess);
  out += '[';
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) out += ',';
    write_entry_text(entries[i], out);
  }
  out += ']';
  return out;
}

base::Result<SaveVocabularyRequest, std::string> read_save_vocabulary_request(
    const base::Json& value) {
  // Only a JSON object is read, and fields are taken by their index in this key list. page must
  // fit a u32, so 1.5 is refused.
  base::RecordReader r(value, "SaveVocabularyRequest",
                       {"language", "surfaceForm", "lemma", "translation", "notes", "documentId",
                        "page", "sentence"},
                       base::RecordReader::Form::ObjectOnly);
  SaveVocabularyRequest req;
  req.language = r.string(0);
  // Kept untrimmed here; save_vocabulary trims it.
  req.surface_form = r.string(1);
  req.lemma = r.optional_string(2);
  req.translation = r.optional_string(3);
  req.notes = r.optional_string(4);
  req.document_id = r.optional_string(5);
  req.page = r.optional_u32(6);
  req.sentence = r.optional_string(7);
  return r.finish(std::move(req));
}

// The id goes in p1_; p2_ stays empty.
VocabularyFilter VocabularyFilter::by_id(std::string id) {
  return VocabularyFilter(Kind::ById, std::move(id), std::nullopt);
}

VocabularyFilter VocabularyFilter::listing(std::optional<std::string> language,
                                           std::optional<std::string> pattern) {
  // The language goes in p1_ and the LIKE pattern in p2_.
  return VocabularyFilter(Kind::Listing, std::move(language), std::move(pattern));
}

AppResult<std::vector<VocabularyEntry>> query_vocabulary(AppState& state,
                                                         const VocabularyFilter& filter) {
  // Only one of the two constant conditions is spliced into the SQL; request values reach it only
  // through binds.
  const std::string_view condition =
      filter.kind_ == VocabularyFilter::Kind::ById ? kByIdCondition : kListingCondition;
  auto db = ZV_TRY(lock_db(state));
  // At most kVocabularyListLimit words, newest first.
  auto entries_st = ZV_TRY(prepare(
      *db,
      fmt::format("SELECT v.id, v.language, v.surface_form, v.lemma, v.translation, v.notes, "
                  "v.familiarity, v.created_at\n"
                  "             FROM vocabulary v WHERE {} ORDER BY v.created_at DESC LIMIT {}",
                  condition, kVocabularyListLimit)));
  entries_st.bind(1, filter.p1_);
  if (filter.kind_ == VocabularyFilter::Kind::Listing) entries_st.bind(2, filter.p2_);
  auto entries = ZV_TRY(read_rows<VocabularyEntry>(entries_st, entry_from_row));

  // Prepared once, run again for each entry.
  auto contexts_st = ZV_TRY(prepare(
      *db, fmt::format(
               "SELECT vc.document_id, d.title, vc.page, vc.sentence FROM vocabulary_context vc\n"
               "             LEFT JOIN documents d ON d.id = vc.document_id\n"
               "             WHERE vc.vocabulary_id = ?1 ORDER BY vc.created_at DESC LIMIT {}",
               kContextsPerWord)));
  // reset lets the same statement run again for the next word's id. Each word gets at most
  // kContextsPerWord places, newest first.
  for (auto& entry : entries) {
    contexts_st.reset();
    contexts_st.bind(1, entry.id);
    entry.contexts = ZV_TRY(read_rows<VocabularyContext>(contexts_st, context_from_row));
  }
  return entries;
}

AppResult<VocabularyEntry> load_vocabulary_entry(AppState& state, std::string_view id) {
  auto entries = ZV_TRY(query_vocabulary(state, VocabularyFilter::by_id(std::string(id))));
  // No word with that id: not_found naming the id.
  if (entries.empty()) return base::err(AppError::not_found(fmt::format("vocabulary {}", id)));
  return std::move(entries.front());
}

// The trimmed form must be non-empty. The same now stamps both the word and its context.
AppResult<VocabularyEntry> save_vocabulary(AppState& state, const SaveVocabularyRequest& request) {
  const std::string_view surface_form = base::text::trim(request.surface_form);
  if (surface_form.empty()) return base::err(AppError::internal(std::string(kEmptyWord)));
  const std::string now = base::now_rfc3339();

  std::string id;
  {
    auto db = ZV_TRY(lock_db(state));
    // Under the write lock from the look-ups on: another process saving the same word or place
    // at the same moment is then found here rather than written twice or met as a UNIQUE failure.
    auto tx = ZV_TRY(database::app_result(
        database::Transaction::begin(*db, database::Transaction::Lock::Immediate)));
    id = ZV_TRY(write_word(*db, request, surface_form, now));
    // A page alone does not name a place.
    AppResult<void> context;
    if (request.document_id || request.sentence) context = write_context(*db, id, request, now);
    // A failed context insert undid only itself: the word stays, and the failure is answered.
    ZV_CHECK(database::app_result(tx.commit()));
    ZV_CHECK(context);
  }
  // The block above ends the lock and the transaction before load_vocabulary_entry takes the lock
  // again.
  return load_vocabulary_entry(state, id);
}

AppResult<VocabularyEntry> update_vocabulary_notes(AppState& state, std::string_view id,
                                                   const std::optional<std::string>& notes) {
  // Missing or whitespace-only notes clear the column to NULL. Other text is stored as given: "  "
  // becomes NULL, while " hi " stays " hi ".
  std::optional<std::string> value;
  if (notes && !base::text::trim(*notes).empty()) value = *notes;
  {
    const std::string now = base::now_rfc3339();
    auto db = ZV_TRY(lock_db(state));
    auto st =
        ZV_TRY(prepare(*db, "UPDATE vocabulary SET notes = ?2, updated_at = ?3 WHERE id = ?1"));
    st.bind(1, id).bind(2, value).bind(3, now);
    ZV_CHECK(run(st));
  }
  // An unknown id updates nothing, and the reload then answers not_found.
  return load_vocabulary_entry(state, id);
}

AppResult<VocabularyEntry> set_vocabulary_familiarity(AppState& state, std::string_view id,
                                                      std::string_view familiarity) {
  // An unknown familiarity is refused before the database is locked.
  if (!known_familiarity(familiarity)) {
    return base::err(AppError::internal(fmt::format("unknown familiarity {}", familiarity)));
  }
  {
    const std::string now = base::now_rfc3339();
    auto db = ZV_TRY(lock_db(state));
    auto st = ZV_TRY(
        prepare(*db, "UPDATE vocabulary SET familiarity = ?2, updated_at = ?3 WHERE id = ?1"));
    st.bind(1, id).bind(2, familiarity).bind(3, now);
    ZV_CHECK(run(st));
  }
  return load_vocabulary_entry(state, id);
}

// An id with no row still succeeds.
AppResult<void> delete_vocabulary(AppState& state, std::string_view id) {
  auto db = ZV_TRY(lock_db(state));
  auto st = ZV_TRY(prepare(*db, "DELETE FROM vocabulary WHERE id = ?1"));
  st.bind(1, id);
  ZV_CHECK(run(st));
  return {};
}

AppResult<std::vector<VocabularyEntry>> list_vocabulary(AppState& state,
                                                        const std::optional<std::string>& language,
                                                        const std::optional<std::string>& query) {
  // The query is trimmed and wrapped for a substring match: "plu" becomes "%plu%", which matches
  // "plump". A blank query leaves no text filter.
  std::optional<std::string> pattern;
  if (query) {
    const std::string_view trimmed = base::text::trim(*query);
    if (!trimmed.empty()) pattern = fmt::format("%{}%", trimmed);
  }
  return query_vocabulary(state, VocabularyFilter::listing(language, std::move(pattern)));
}

}  // namespace zorvane::study
