/*
 * Describes each study table to sync as a SyncedRows entry: a reader that turns one local row into
 * a JSON record, an upsert that applies a record from another device to a local book id, an
 * optional delete, a query listing a book's keys, and the record paths that identify it. Records
 * name books by file hash and words by language and surface form, never by this device's ids. Most
 * upserts pair a guarded UPDATE with an INSERT … DO NOTHING, so the later or equal updatedAt wins,
 * compared as text. Words are shared by contexts: a context first writes its word through
 * upsert_synced_word and then links to that word's local id.
 */
#include "native/study/synced_rows.hpp"

#include <algorithm>

#include "base/clock.hpp"
#include "base/ids.hpp"
#include "base/text.hpp"
#include "native/database/rows.hpp"
#include "native/documents/synced_books.hpp"

namespace zorvane::study {

using base::Json;
using database::Connection;
using database::DbResult;
using database::record_integer;
using database::record_text;
using database::record_value;
using database::RecordColumn;
using database::RecordField;
using database::RowReader;
using database::Statement;
using database::StatementCache;

namespace {

// ---- notes ------------------------------------------------------------------------------

constexpr RecordField kNoteFields[] = {
    {"id", RecordColumn::Text},       {"doc", RecordColumn::Text},
    {"page", RecordColumn::Int},      {"body", RecordColumn::Text},
    {"quote", RecordColumn::OptText}, {"createdAt", RecordColumn::Text},
    {"updatedAt", RecordColumn::Text}};

// The join swaps the note's local document_id for the book's file hash in "doc". The columns fill
// kNoteFields in order.
DbResult<std::optional<Json>> collect_note(Connection& db, std::string_view key) {
  return database::collect_record(
      db,
      "SELECT n.id, d.file_hash, n.page, n.body, n.quote, n.created_at, n.updated_at\n"
      "FROM notes n JOIN documents d ON d.id = n.document_id WHERE n.id = ?1",
      kNoteFields, key);
}

// A note keeps the sender's id. The UPDATE changes the note only when the incoming updatedAt is
// equal or later, and the INSERT does nothing when the id is already stored. Example: stored
// "…T10", incoming "…T09": the UPDATE matches no row, the INSERT conflicts, and the local note
// stays. The book (?2) is written only on insert, so an update never moves a note to another book.
DbResult<std::uint64_t> upsert_note(StatementCache& cache, const Json& c, const std::string& book) {
  const std::string id = ZV_TRY(database::record_id(c, "id"));
  // A failure reading the id or page returns before any statement is touched.
  const auto page = ZV_TRY(database::record_page(c, "page"));
  return database::update_or_insert(
      cache,
      "UPDATE notes SET page = ?3, body = ?4, quote = ?5, updated_at = ?7\nWHERE id = ?1 AND ?7 "
      ">= updated_at",
      "INSERT INTO notes (id, document_id, page, body, quote, created_at, updated_at) VALUES "
      "(?1, ?2, ?3, ?4, ?5, ?6, ?7)\nON CONFLICT(id) DO NOTHING",
      [&](Statement& st) {
        // ?2 and ?6 appear only in the INSERT text; the UPDATE leaves document_id and created_at
        // as stored.
        st.bind(1, id).bind(2, book).bind(3, page);
        st.bind(4, record_text(c, "body")).bind(5, record_text(c, "quote"));
        st.bind(6, record_text(c, "createdAt")).bind(7, record_text(c, "updatedAt"));
      });
}

DbResult<std::uint64_t> delete_note(StatementCache& cache, const Json& key) {
  // The note is named by the key's "id" alone. The result is the count from run_counted.
  auto& st = *ZV_TRY(cache.get("DELETE FROM notes WHERE id = ?1"));
  st.bind(1, record_text(key, "id"));
  return database::run_counted(cache.connection(), st);
}

// ---- saved sentences --------------------------------------------------------------------

constexpr RecordField kSentenceFields[] = {{"doc", RecordColumn::Text},
                                           {"page", RecordColumn::Int},
                                           {"text", RecordColumn::Text},
                                           {"textHash", RecordColumn::Text},
                                           {"translation", RecordColumn::OptText},
                                           {"origin", RecordColumn::Text},
                                           {"createdAt", RecordColumn::Text},
                                           {"updatedAt", RecordColumn::Text}};

// No id column is read: across devices a sentence is known by its book, page and text hash, not by
// its local uuid.
DbResult<std::optional<Json>> collect_sentence(Connection& db, std::string_view key) {
  return database::collect_record(
      db,
      "SELECT d.file_hash, s.page, s.text, s.text_hash, s.translation, s.origin, s.created_at, "
      "s.updated_at\nFROM saved_sentences s JOIN documents d ON d.id = s.document_id WHERE s.id = "
      "?1",
      kSentenceFields, key);
}

// A fresh uuid is drawn on every call but is stored only when the INSERT lands. An existing row
// with the same book, page and text hash keeps its own id and text. The UPDATE there changes only
// translation, origin and updated_at, under the later-or-equal rule.
DbResult<std::uint64_t> upsert_sentence(StatementCache& cache, const Json& c,
                                        const std::string& book) {
  const auto page = ZV_TRY(database::record_page(c, "page"));
  const std::string id = base::uuid_v4();
  return database::update_or_insert(
      cache,
      "UPDATE saved_sentences SET translation = ?6, origin = ?7, updated_at = ?9\nWHERE "
      "document_id = ?2 AND page = ?3 AND text_hash = ?5 AND ?9 >= updated_at",
      "INSERT INTO saved_sentences (id, document_id, page, text, text_hash, translation, "
      "origin, created_at, updated_at)\nVALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)\nON "
      "CONFLICT(document_id, page, text_hash) DO NOTHING",
      [&](Statement& st) {
        st.bind(1, id).bind(2, book).bind(3, page);
        st.bind(4, record_text(c, "text")).bind(5, record_text(c, "textHash"));
        st.bind(6, record_text(c, "translation")).bind(7, record_text(c, "origin"));
        st.bind(8, record_text(c, "createdAt")).bind(9, record_text(c, "updatedAt"));
      });
}

// A sentence is named by its book, page and text hash; only a synced book's is deleted.
DbResult<std::uint64_t> delete_sentence(StatementCache& cache, const Json& key) {
  // The key gives the book as a file hash. That hash must be mapped to this device's document id
  // before document_id can match.
  const auto hash = record_text(key, "doc");
  // A key without "doc" deletes nothing and is not an error.
  if (!hash) return 0;
  auto book = ZV_TRY(documents::find_synced_book_id(cache, *hash));
  if (!book) return 0;
  auto& st = *ZV_TRY(cache.get(
      "DELETE FROM saved_sentences WHERE document_id = ?1 AND page = ?2 AND text_hash = ?3"));
  st.bind(1, *book).bind(2, record_integer(key, "page")).bind(3, record_text(key, "textHash"));
  return database::run_counted(cache.connection(), st);
}

// ---- words and their contexts -----------------------------------------------------------

// The word as a record's "word"; nothing when it is gone.
DbResult<std::optional<Json>> read_word(Connection& db, std::string_view id) {
  // Reads the word by its local id. The id itself is left out of the record, because
  // upsert_synced_word matches words by language and surface form and draws its own uuid on
  // insert.
  auto st = ZV_TRY(db.prepare(
      "SELECT language, surface_form, lemma, translation, notes, familiarity, created_at, "
      "updated_at FROM vocabulary WHERE id = ?1"));
  st.bind(1, id);
  auto row = ZV_TRY(st.query_one([](Statement& s) {
    RowReader r(s);
    Json w = Json::object();
    w["language"] = r.text(0);
    w["surfaceForm"] = r.text(1);
    w["lemma"] = base::optional_to_json<Json>(r.optional_text(2));
    w["translation"] = base::optional_to_json<Json>(r.optional_text(3));
    w["notes"] = base::optional_to_json<Json>(r.optional_text(4));
    w["familiarity"] = r.text(5);
    w["createdAt"] = r.text(6);
    w["updatedAt"] = r.text(7);
    return r.finish(std::move(w));
  }));
  // No row: an empty optional, not an error.
  if (!row) return std::optional<Json>();
  // The row holds the reader's own DbResult, so a failed column read surfaces here.
  return std::optional<Json>(ZV_TRY(std::move(*row)));
}

// The word is wrapped under "word" so a word record has the same shape as a context's word and
// kWordIdentity's "/word/…" paths reach it.
DbResult<std::optional<Json>> collect_word(Connection& db, std::string_view key) {
  auto word = ZV_TRY(read_word(db, key));
  if (!word) return word;
  Json record = Json::object();
  record["word"] = std::move(*word);
  return std::optional<Json>(std::move(record));
}

// The first column is the word's id, which the word itself then takes the place of.
constexpr RecordField kContextFields[] = {{"word", RecordColumn::Text},
                                          {"doc", RecordColumn::Text},
                                          {"page", RecordColumn::OptInt},
                                          {"sentence", RecordColumn::OptText},
                                          {"createdAt", RecordColumn::Text}};

// collect_record puts vocabulary_id in "word" (the first of kContextFields). read_word then
// replaces it with the word's fields.
DbResult<std::optional<Json>> collect_context(Connection& db, std::string_view key) {
  auto record = ZV_TRY(database::collect_record(
      db,
      "SELECT vc.vocabulary_id, d.file_hash, vc.page, vc.sentence, vc.created_at\n"
      "FROM vocabulary_context vc JOIN documents d ON d.id = vc.document_id WHERE vc.id = ?1",
      kContextFields, key));
  if (!record) return record;
  auto word = ZV_TRY(read_word(db, (*record)["word"].get<std::string>()));
  // A context whose word row is gone yields no record at all.
  if (!word) return std::optional<Json>();
  (*record)["word"] = std::move(*word);
  return record;
}

// Updates a word this device already has; new words arrive with their contexts.
DbResult<std::uint64_t> upsert_word_record(StatementCache& cache, const Json& c,
                                           const std::string&) {
  // A word record never creates a word. It applies only when the language and surface form are
  // already stored here.
  const Json& w = record_value(c, "word");
  auto& st =
      *ZV_TRY(cache.get("SELECT id FROM vocabulary WHERE language = ?1 AND surface_form = ?2"));
  st.bind(1, record_text(w, "language")).bind(2, record_text(w, "surfaceForm"));
  auto found = ZV_TRY(st.query_one([](Statement& s) { return s.column_text(0); }));
  // Word not stored here: 0 rows, nothing written.
  if (!found) return 0;
  ZV_TRY(upsert_synced_word(cache, w));
  // Reports 1 even when the guarded UPDATE inside upsert_synced_word changed nothing because the
  // local copy was newer.
  return 1;
}

// Words are deleted by language and surface form, read from the key's top level, because their ids
// differ between devices.
DbResult<std::uint64_t> delete_word(StatementCache& cache, const Json& key) {
  auto& st = *ZV_TRY(cache.get("DELETE FROM vocabulary WHERE language = ?1 AND surface_form = ?2"));
  st.bind(1, record_text(key, "language")).bind(2, record_text(key, "surfaceForm"));
  return database::run_counted(cache.connection(), st);
}

// The word goes in or is updated first, so the context can link to its local id.
DbResult<std::uint64_t> upsert_context(StatementCache& cache, const Json& c,
                                       const std::string& book) {
  // A bad page returns before the word is touched.
  const auto page = ZV_TRY(database::record_page(c, "page"));
  const std::string word_id = ZV_TRY(upsert_synced_word(cache, record_value(c, "word")));
  // NOT EXISTS with IS treats NULL pages and sentences as equal. A second context for the same
  // word and book with page NULL and sentence NULL therefore inserts nothing.
  auto& st = *ZV_TRY(cache.get(
      "INSERT INTO vocabulary_context (vocabulary_id, document_id, page, sentence, created_at)\n"
      "SELECT ?1, ?2, ?3, ?4, ?5 WHERE NOT EXISTS (SELECT 1 FROM vocabulary_context\nWHERE "
      "vocabulary_id = ?1 AND document_id = ?2 AND page IS ?3 AND sentence IS ?4)"));
  st.bind(1, word_id).bind(2, book).bind(3, page);
  st.bind(4, record_text(c, "sentence")).bind(5, record_text(c, "createdAt"));
  const auto n = ZV_TRY(database::run_counted(cache.connection(), st));
  // An already stored context gives n = 0, which is raised to 1. An applied context record always
  // reports at least one row.
  return std::max<std::uint64_t>(n, 1);
}

// ---- the folder a book is in ------------------------------------------------------------

constexpr RecordField kBookFolderFields[] = {{"doc", RecordColumn::Text},
                                             {"folder", RecordColumn::OptText},
                                             {"updatedAt", RecordColumn::OptText}};

// The key is the local document id. The folder travels by name, and the LEFT JOIN gives NULL for a
// book in no folder. folder_updated_at may also be NULL.
DbResult<std::optional<Json>> collect_book_folder(Connection& db, std::string_view key) {
  return database::collect_record(db,
                                  "SELECT d.file_hash, f.name, d.folder_updated_at\n"
                                  "FROM documents d LEFT JOIN folders f ON f.id = d.folder_id "
                                  "WHERE d.id = ?1",
                                  kBookFolderFields, key);
}

// The later move wins; folders are matched by name, and one named is created first.
DbResult<std::uint64_t> upsert_book_folder(StatementCache& cache, const Json& c,
                                           const std::string& book) {
  // An absent, empty or whitespace-only "folder" leaves folder_id empty, which is passed on as a
  // move out of any folder.
  std::optional<std::string> folder_id;
  if (auto name = record_text(c, "folder")) {
    const std::string trimmed(base::text::trim(*name));
    if (!trimmed.empty()) {
      // The folder is inserted only if no folder already has this exact trimmed name. The SELECT
      // then returns whichever id holds the name. Example: "  Joyce " is trimmed to "Joyce". If
      // "Joyce" exists, its id is taken; otherwise the new uuid is.
      auto& insert = *ZV_TRY(cache.get(
          "INSERT INTO folders (id, name, created_at) VALUES (?1, ?2, ?3) ON CONFLICT(name) DO "
          "NOTHING"));
      insert.bind(1, base::uuid_v4()).bind(2, trimmed).bind(3, base::now_rfc3339());
      ZV_CHECK(insert.run());
      auto& select = *ZV_TRY(cache.get("SELECT id FROM folders WHERE name = ?1"));
      select.bind(1, trimmed);
      folder_id = ZV_TRY(select.query_one([](Statement& s) { return s.column_text(0); }));
    }
  }
  // The move's time, which may be absent, goes with the folder id so take_folder_move can compare
  // it.
  return documents::take_folder_move(cache, book, folder_id, record_text(c, "updatedAt"));
}

}  // namespace

// A missing familiarity becomes "new". The guarded UPDATE overwrites lemma, translation, notes and
// familiarity as sent, so an absent value replaces the stored one with NULL. Both statements are
// bound before update_or_insert is called. Whichever one landed, the id is then read back by
// language and surface form. Example: local updated_at "…T12", incoming "…T11": no change, and the
// local word's id is returned.
DbResult<std::string> upsert_synced_word(StatementCache& cache, const Json& w) {
  Connection& conn = cache.connection();
  const auto language = record_text(w, "language");
  const auto surface = record_text(w, "surfaceForm");
  const auto familiarity = record_text(w, "familiarity").value_or("new");
  const auto updated = record_text(w, "updatedAt");
  auto& update = *ZV_TRY(
      cache.get("UPDATE vocabulary SET lemma = ?3, translation = ?4, notes = ?5, familiarity = ?6, "
                "updated_at = ?7\nWHERE language = ?1 AND surface_form = ?2 AND ?7 >= updated_at"));
  update.bind(1, language).bind(2, surface).bind(3, record_text(w, "lemma"));
  update.bind(4, record_text(w, "translation")).bind(5, record_text(w, "notes"));
  update.bind(6, familiarity).bind(7, updated);
  auto& insert = *ZV_TRY(cache.get(
      "INSERT INTO vocabulary (id, language, surface_form, lemma, translation, notes, "
      "familiarity, created_at, updated_at)\nVALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)\nON "
      "CONFLICT(language, surface_form) DO NOTHING"));
  insert.bind(1, base::uuid_v4()).bind(2, language).bind(3, surface);
  insert.bind(4, record_text(w, "lemma")).bind(5, record_text(w, "translation"));
  insert.bind(6, record_text(w, "notes")).bind(7, familiarity);
  insert.bind(8, record_text(w, "createdAt")).bind(9, updated);
  ZV_TRY(database::update_or_insert(conn, update, insert));
  auto& st =
      *ZV_TRY(cache.get("SELECT id FROM vocabulary WHERE language = ?1 AND surface_form = ?2"));
  st.bind(1, language).bind(2, surface);
  auto id = ZV_TRY(st.query_one([](Statement& s) { return s.column_text(0); }));
  // Neither statement left a row for this language and form: an error rather than an empty id.
  if (!id) return base::err(database::SqliteError{SQLITE_NOTFOUND, "word not stored"});
  return std::move(*id);
}

// Slash paths into a record, naming the fields that tell two records of a table apart.
constexpr const char* kNoteIdentity[] = {"/id"};
constexpr const char* kSentenceIdentity[] = {"/textHash"};
constexpr const char* kWordIdentity[] = {"/word/language", "/word/surfaceForm"};
// A context is told apart by its word, book, page and sentence.
constexpr const char* kContextIdentity[] = {"/word/language", "/word/surfaceForm", "/sentence"};
constexpr const char* kBookFolderIdentity[] = {"/folder"};

// Entries are positional: table name, reader, a flag (true for every entry here except
// vocabulary), upsert, delete, per-book key query, identity.
const database::SyncedRows kSyncedNotes{
    "notes",      collect_note, true,
    upsert_note,  delete_note,  "SELECT id AS key FROM notes WHERE document_id = ?1",
    kNoteIdentity};
const database::SyncedRows kSyncedSentences{
    "saved_sentences",
    collect_sentence,
    true,
    upsert_sentence,
    delete_sentence,
    "SELECT id AS key FROM saved_sentences WHERE document_id = ?1",
    kSentenceIdentity};
// Contexts have no delete here. The id is cast so the key comes back as text, like the other
// tables' keys.
const database::SyncedRows kSyncedContexts{
    "vocabulary_context",
    collect_context,
    true,
    upsert_context,
    nullptr,
    "SELECT CAST(id AS TEXT) AS key FROM vocabulary_context WHERE document_id = ?1",
    kContextIdentity};
// A book moved out of its folder goes too ("no folder", with the move's time): a device that
// did not take the move while its sync of the book was off takes it now. The later move wins.
const database::SyncedRows kSyncedBookFolders{
    "book_folder",
    collect_book_folder,
    true,
    upsert_book_folder,
    nullptr,
    "SELECT id AS key FROM documents WHERE id = ?1 AND (folder_id IS NOT NULL OR "
    "folder_updated_at IS NOT NULL)",
    kBookFolderIdentity};
// No key query: words are not listed per book.
const database::SyncedRows kSyncedWords{
    "vocabulary", collect_word, false, upsert_word_record, delete_word, {}, kWordIdentity};

}  // namespace zorvane::study
