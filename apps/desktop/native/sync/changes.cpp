#include "native/sync/changes.hpp"

#include <cmath>
#include <limits>
#include <span>

#include "base/clock.hpp"
#include "base/ids.hpp"
#include "base/text.hpp"
#include "native/database/db_error.hpp"
#include "native/database/rows.hpp"
#include "native/documents/synced_books.hpp"

namespace zorvane::sync {

using base::Json;
using database::app_result;
using database::Connection;
using database::DbResult;
using database::RowReader;
using database::Statement;
using database::StatementCache;

namespace {

Json decimal(const std::optional<double>& v) {
  return v && std::isfinite(*v) ? Json(*v) : Json(nullptr);
}

// ---- reading incoming values -------------------------------------------------------

const Json* member(const Json& obj, const char* name) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(name);
  return it == obj.end() ? nullptr : &*it;
}

std::optional<std::string> text_of(const Json& obj, const char* name) {
  const Json* v = member(obj, name);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

std::optional<std::int64_t> integer_of(const Json& obj, const char* name) {
  const Json* v = member(obj, name);
  if (!v) return std::nullopt;
  if (v->is_number_unsigned()) {
    const auto u = v->get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::nullopt;
    }
    return static_cast<std::int64_t>(u);
  }
  if (v->is_number_integer()) return v->get<std::int64_t>();
  return std::nullopt;
}

std::optional<double> decimal_of(const Json& obj, const char* name) {
  const Json* v = member(obj, name);
  if (!v || !v->is_number()) return std::nullopt;
  return v->get<double>();
}

const Json& object_of(const Json& obj, const char* name) {
  static const Json kNull;
  const Json* v = member(obj, name);
  return v ? *v : kNull;
}

// ---- outgoing records ----------------------------------------------------------------

// How a column of a collect statement becomes a key of the outgoing record.
enum class Col : std::uint8_t { Text, OptText, Int, OptInt, Decimal, Word };

struct Field {
  const char* key;
  Col col;
};

DbResult<std::optional<Json>> read_word(Connection& conn, std::string_view id) {
  auto st = ZV_TRY(conn.prepare(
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
  if (!row) return std::optional<Json>();
  return std::optional<Json>(ZV_TRY(std::move(*row)));
}

// The row's record by the table's fields; nothing when the row (or its word) is gone.
DbResult<std::optional<Json>> collect_row(Connection& conn, std::string_view sql,
                                          std::span<const Field> fields, std::string_view key) {
  auto st = ZV_TRY(conn.prepare(sql));
  st.bind(1, key);
  std::optional<std::string> word_id;
  auto row = ZV_TRY(st.query_one([&](Statement& s) {
    RowReader r(s);
    Json o = Json::object();
    for (int i = 0; i < static_cast<int>(fields.size()); ++i) {
      const Field& f = fields[static_cast<std::size_t>(i)];
      switch (f.col) {
        case Col::Text:
          o[f.key] = r.text(i);
          break;
        case Col::OptText:
          o[f.key] = base::optional_to_json<Json>(r.optional_text(i));
          break;
        case Col::Int:
          o[f.key] = r.i64(i);
          break;
        case Col::OptInt:
          o[f.key] = base::optional_to_json<Json>(r.optional_i64(i));
          break;
        case Col::Decimal:
          o[f.key] = decimal(r.optional_real(i));
          break;
        case Col::Word:
          word_id = r.text(i);
          break;
      }
    }
    return r.finish(std::move(o));
  }));
  if (!row) return std::optional<Json>();
  Json record = ZV_TRY(std::move(*row));
  if (word_id) {
    auto word = ZV_TRY(read_word(conn, *word_id));
    if (!word) return std::optional<Json>();
    record["word"] = std::move(*word);
  }
  return std::optional<Json>(std::move(record));
}

// ---- applying incoming records -------------------------------------------------------

DbResult<std::optional<std::string>> synced_book(StatementCache& cache,
                                                 const std::optional<std::string>& hash) {
  if (!hash) return std::optional<std::string>();
  return documents::find_synced_book_id(cache, *hash);
}

void bind_text(Statement& st, int i, const std::optional<std::string>& v) { st.bind(i, v); }

// Writes of tables that carry outbox triggers are a plain UPDATE and, when it changed no
// row, an INSERT that leaves an existing row alone; an upsert's update branch would
// break on the trigger's INSERT OR REPLACE once the row's entry exists.
DbResult<std::uint64_t> update_or_insert(Connection& conn, Statement& update, Statement& insert) {
  ZV_CHECK(update.run());
  if (conn.changes() > 0) return static_cast<std::uint64_t>(conn.changes());
  ZV_CHECK(insert.run());
  return static_cast<std::uint64_t>(conn.changes());
}

// The same where both statements take one set of parameters, bound by `bind`.
template <class Bind>
DbResult<std::uint64_t> update_or_insert(StatementCache& cache, std::string_view update_sql,
                                         std::string_view insert_sql, Bind bind) {
  auto& update = *ZV_TRY(cache.get(update_sql));
  auto& insert = *ZV_TRY(cache.get(insert_sql));
  bind(update);
  bind(insert);
  return update_or_insert(cache.connection(), update, insert);
}

DbResult<std::string> word(StatementCache& cache, const Json& w) {
  Connection& conn = cache.connection();
  const auto language = text_of(w, "language");
  const auto surface = text_of(w, "surfaceForm");
  const auto familiarity = text_of(w, "familiarity").value_or("new");
  const auto updated = text_of(w, "updatedAt");
  auto& update = *ZV_TRY(
      cache.get("UPDATE vocabulary SET lemma = ?3, translation = ?4, notes = ?5, familiarity = ?6, "
                "updated_at = ?7\nWHERE language = ?1 AND surface_form = ?2 AND ?7 >= updated_at"));
  bind_text(update, 1, language);
  bind_text(update, 2, surface);
  bind_text(update, 3, text_of(w, "lemma"));
  bind_text(update, 4, text_of(w, "translation"));
  bind_text(update, 5, text_of(w, "notes"));
  update.bind(6, familiarity);
  bind_text(update, 7, updated);
  auto& insert = *ZV_TRY(cache.get(
      "INSERT INTO vocabulary (id, language, surface_form, lemma, translation, notes, "
      "familiarity, created_at, updated_at)\nVALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)\nON "
      "CONFLICT(language, surface_form) DO NOTHING"));
  insert.bind(1, base::uuid_v4());
  bind_text(insert, 2, language);
  bind_text(insert, 3, surface);
  bind_text(insert, 4, text_of(w, "lemma"));
  bind_text(insert, 5, text_of(w, "translation"));
  bind_text(insert, 6, text_of(w, "notes"));
  insert.bind(7, familiarity);
  bind_text(insert, 8, text_of(w, "createdAt"));
  bind_text(insert, 9, updated);
  ZV_TRY(update_or_insert(conn, update, insert));
  auto& st =
      *ZV_TRY(cache.get("SELECT id FROM vocabulary WHERE language = ?1 AND surface_form = ?2"));
  bind_text(st, 1, language);
  bind_text(st, 2, surface);
  auto id = ZV_TRY(st.query_one([](Statement& s) { return s.column_text(0); }));
  if (!id) return base::err(database::SqliteError{SQLITE_NOTFOUND, "word not stored"});
  return std::move(*id);
}

DbResult<std::uint64_t> run_changes(Connection& conn, Statement& st) {
  ZV_CHECK(st.run());
  return static_cast<std::uint64_t>(conn.changes());
}

// An incoming upsert, with the local id of its synced book (empty for words, which
// belong to no book).
using Upsert = DbResult<std::uint64_t> (*)(StatementCache&, const Json& change,
                                           const std::string& book);
// An incoming delete, with the object under its "key".
using Delete = DbResult<std::uint64_t> (*)(StatementCache&, const Json& key);

DbResult<std::uint64_t> upsert_note(StatementCache& cache, const Json& c, const std::string& book) {
  return update_or_insert(
      cache,
      "UPDATE notes SET page = ?3, body = ?4, quote = ?5, updated_at = ?7\nWHERE id = ?1 AND ?7 "
      ">= updated_at",
      "INSERT INTO notes (id, document_id, page, body, quote, created_at, updated_at) VALUES "
      "(?1, ?2, ?3, ?4, ?5, ?6, ?7)\nON CONFLICT(id) DO NOTHING",
      [&](Statement& st) {
        bind_text(st, 1, text_of(c, "id"));
        st.bind(2, book).bind(3, integer_of(c, "page"));
        bind_text(st, 4, text_of(c, "body"));
        bind_text(st, 5, text_of(c, "quote"));
        bind_text(st, 6, text_of(c, "createdAt"));
        bind_text(st, 7, text_of(c, "updatedAt"));
      });
}

DbResult<std::uint64_t> delete_note(StatementCache& cache, const Json& key) {
  auto& st = *ZV_TRY(cache.get("DELETE FROM notes WHERE id = ?1"));
  bind_text(st, 1, text_of(key, "id"));
  return run_changes(cache.connection(), st);
}

DbResult<std::uint64_t> upsert_sentence(StatementCache& cache, const Json& c,
                                        const std::string& book) {
  const std::string id = base::uuid_v4();
  return update_or_insert(
      cache,
      "UPDATE saved_sentences SET translation = ?6, origin = ?7, updated_at = ?9\nWHERE "
      "document_id = ?2 AND page = ?3 AND text_hash = ?5 AND ?9 >= updated_at",
      "INSERT INTO saved_sentences (id, document_id, page, text, text_hash, translation, "
      "origin, created_at, updated_at)\nVALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)\nON "
      "CONFLICT(document_id, page, text_hash) DO NOTHING",
      [&](Statement& st) {
        st.bind(1, id).bind(2, book).bind(3, integer_of(c, "page"));
        bind_text(st, 4, text_of(c, "text"));
        bind_text(st, 5, text_of(c, "textHash"));
        bind_text(st, 6, text_of(c, "translation"));
        bind_text(st, 7, text_of(c, "origin"));
        bind_text(st, 8, text_of(c, "createdAt"));
        bind_text(st, 9, text_of(c, "updatedAt"));
      });
}

DbResult<std::uint64_t> delete_sentence(StatementCache& cache, const Json& key) {
  auto book = ZV_TRY(synced_book(cache, text_of(key, "doc")));
  if (!book) return 0;
  auto& st = *ZV_TRY(cache.get(
      "DELETE FROM saved_sentences WHERE document_id = ?1 AND page = ?2 AND text_hash = ?3"));
  st.bind(1, *book).bind(2, integer_of(key, "page"));
  bind_text(st, 3, text_of(key, "textHash"));
  return run_changes(cache.connection(), st);
}

DbResult<std::uint64_t> upsert_translation(StatementCache& cache, const Json& c,
                                           const std::string& book) {
  auto& st = *ZV_TRY(cache.get(
      "INSERT INTO translations (id, cache_key, document_id, page, kind, source_hash, "
      "source_text, translated_text,\nsource_language, target_language, style, provider, model, "
      "created_at)\nVALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14) ON "
      "CONFLICT(cache_key) DO NOTHING"));
  st.bind(1, base::uuid_v4());
  bind_text(st, 2, text_of(c, "cacheKey"));
  st.bind(3, book).bind(4, integer_of(c, "page"));
  const char* texts[] = {"kind",           "sourceHash",     "sourceText", "translatedText",
                         "sourceLanguage", "targetLanguage", "style",      "provider",
                         "model",          "createdAt"};
  int i = 5;
  for (const char* name : texts) bind_text(st, i++, text_of(c, name));
  return run_changes(cache.connection(), st);
}

DbResult<std::uint64_t> upsert_progress(StatementCache& cache, const Json& c,
                                        const std::string& book) {
  return update_or_insert(
      cache,
      "UPDATE reading_progress SET page_number = ?2, scroll_fraction = ?3, zoom = ?4, view_mode "
      "= ?5, rotation = ?6, updated_at = ?7\nWHERE document_id = ?1 AND ?7 >= updated_at",
      "INSERT INTO reading_progress (document_id, page_number, scroll_fraction, zoom, "
      "view_mode, rotation, updated_at)\nVALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)\nON "
      "CONFLICT(document_id) DO NOTHING",
      [&](Statement& st) {
        st.bind(1, book).bind(2, integer_of(c, "pageNumber"));
        st.bind(3, decimal_of(c, "scrollFraction")).bind(4, decimal_of(c, "zoom"));
        bind_text(st, 5, text_of(c, "viewMode"));
        st.bind(6, integer_of(c, "rotation"));
        bind_text(st, 7, text_of(c, "updatedAt"));
      });
}

// Updates a word this device already has; new words arrive with their contexts.
DbResult<std::uint64_t> upsert_vocabulary(StatementCache& cache, const Json& c,
                                          const std::string&) {
  const Json& w = object_of(c, "word");
  auto& st =
      *ZV_TRY(cache.get("SELECT id FROM vocabulary WHERE language = ?1 AND surface_form = ?2"));
  bind_text(st, 1, text_of(w, "language"));
  bind_text(st, 2, text_of(w, "surfaceForm"));
  auto found = ZV_TRY(st.query_one([](Statement& s) { return s.column_text(0); }));
  if (!found) return 0;
  ZV_TRY(word(cache, w));
  return 1;
}

DbResult<std::uint64_t> delete_vocabulary(StatementCache& cache, const Json& key) {
  auto& st = *ZV_TRY(cache.get("DELETE FROM vocabulary WHERE language = ?1 AND surface_form = ?2"));
  bind_text(st, 1, text_of(key, "language"));
  bind_text(st, 2, text_of(key, "surfaceForm"));
  return run_changes(cache.connection(), st);
}

DbResult<std::uint64_t> upsert_context(StatementCache& cache, const Json& c,
                                       const std::string& book) {
  const std::string word_id = ZV_TRY(word(cache, object_of(c, "word")));
  auto& st = *ZV_TRY(cache.get(
      "INSERT INTO vocabulary_context (vocabulary_id, document_id, page, sentence, created_at)\n"
      "SELECT ?1, ?2, ?3, ?4, ?5 WHERE NOT EXISTS (SELECT 1 FROM vocabulary_context\nWHERE "
      "vocabulary_id = ?1 AND document_id = ?2 AND page IS ?3 AND sentence IS ?4)"));
  st.bind(1, word_id).bind(2, book).bind(3, integer_of(c, "page"));
  bind_text(st, 4, text_of(c, "sentence"));
  bind_text(st, 5, text_of(c, "createdAt"));
  const auto n = ZV_TRY(run_changes(cache.connection(), st));
  return std::max<std::uint64_t>(n, 1);
}

// The later move wins; folders are matched by name, and one named is created first.
DbResult<std::uint64_t> upsert_book_folder(StatementCache& cache, const Json& c,
                                           const std::string& book) {
  std::optional<std::string> folder_id;
  if (auto name = text_of(c, "folder")) {
    const std::string trimmed(base::text::trim(*name));
    if (!trimmed.empty()) {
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
  return documents::take_folder_move(cache, book, folder_id, text_of(c, "updatedAt"));
}

// ---- the synced tables ---------------------------------------------------------------

// One row per synced table drives collecting, applying, deleting and queueing: adding a
// synced table is a row here and a migration (its outbox triggers).
struct SyncedTable {
  std::string_view name;     // "t" of its records and tbl of its outbox entries
  std::string_view collect;  // the row named by an outbox key, as `fields`
  std::span<const Field> fields;
  bool per_book;  // its records name a book ("doc") that must be synced here
  Upsert upsert;
  Delete remove;           // none: the table sends no deletes
  std::string_view queue;  // its rows of one book into the outbox; none: not queued
};

constexpr Field kNoteFields[] = {
    {"id", Col::Text},       {"doc", Col::Text},       {"page", Col::Int},      {"body", Col::Text},
    {"quote", Col::OptText}, {"createdAt", Col::Text}, {"updatedAt", Col::Text}};
constexpr Field kSentenceFields[] = {{"doc", Col::Text},
                                     {"page", Col::Int},
                                     {"text", Col::Text},
                                     {"textHash", Col::Text},
                                     {"translation", Col::OptText},
                                     {"origin", Col::Text},
                                     {"createdAt", Col::Text},
                                     {"updatedAt", Col::Text}};
constexpr Field kProgressFields[] = {
    {"doc", Col::Text},      {"pageNumber", Col::Int}, {"scrollFraction", Col::Decimal},
    {"zoom", Col::Decimal},  {"viewMode", Col::Text},  {"rotation", Col::Int},
    {"updatedAt", Col::Text}};
constexpr Field kTranslationFields[] = {
    {"cacheKey", Col::Text},       {"doc", Col::Text},
    {"page", Col::OptInt},         {"kind", Col::Text},
    {"sourceHash", Col::Text},     {"sourceText", Col::Text},
    {"translatedText", Col::Text}, {"sourceLanguage", Col::OptText},
    {"targetLanguage", Col::Text}, {"style", Col::Text},
    {"provider", Col::Text},       {"model", Col::Text},
    {"createdAt", Col::Text}};
constexpr Field kContextFields[] = {{"word", Col::Word},
                                    {"doc", Col::Text},
                                    {"page", Col::OptInt},
                                    {"sentence", Col::OptText},
                                    {"createdAt", Col::Text}};
constexpr Field kBookFolderFields[] = {
    {"doc", Col::Text}, {"folder", Col::OptText}, {"updatedAt", Col::OptText}};
constexpr Field kWordFields[] = {{"word", Col::Word}};

// In the order a book's rows are queued.
constexpr SyncedTable kSyncedTables[] = {
    {"notes",
     "SELECT n.id, d.file_hash, n.page, n.body, n.quote, n.created_at, n.updated_at\n"
     "FROM notes n JOIN documents d ON d.id = n.document_id WHERE n.id = ?1",
     kNoteFields, true, upsert_note, delete_note,
     "INSERT OR REPLACE INTO sync_outbox (tbl, key, op)\n"
     "                         SELECT 'notes', id, 'upsert' FROM notes WHERE document_id = ?1"},
    {"saved_sentences",
     "SELECT d.file_hash, s.page, s.text, s.text_hash, s.translation, s.origin, s.created_at, "
     "s.updated_at\nFROM saved_sentences s JOIN documents d ON d.id = s.document_id WHERE s.id = "
     "?1",
     kSentenceFields, true, upsert_sentence, delete_sentence,
     "INSERT OR REPLACE INTO sync_outbox (tbl, key, op)\n"
     "                         SELECT 'saved_sentences', id, 'upsert' FROM saved_sentences WHERE "
     "document_id = ?1"},
    {"reading_progress",
     "SELECT d.file_hash, p.page_number, p.scroll_fraction, p.zoom, p.view_mode, p.rotation, "
     "p.updated_at\nFROM reading_progress p JOIN documents d ON d.id = p.document_id WHERE "
     "p.document_id = ?1",
     kProgressFields, true, upsert_progress, nullptr,
     "INSERT OR REPLACE INTO sync_outbox (tbl, key, op)\n"
     "                         SELECT 'reading_progress', document_id, 'upsert' FROM "
     "reading_progress WHERE document_id = ?1"},
    {"translations",
     "SELECT t.cache_key, d.file_hash, t.page, t.kind, t.source_hash, t.source_text, "
     "t.translated_text,\nt.source_language, t.target_language, t.style, t.provider, t.model, "
     "t.created_at\nFROM translations t JOIN documents d ON d.id = t.document_id WHERE t.id = ?1",
     kTranslationFields, true, upsert_translation, nullptr,
     "INSERT OR REPLACE INTO sync_outbox (tbl, key, op)\n"
     "                         SELECT 'translations', id, 'upsert' FROM translations WHERE "
     "document_id = ?1"},
    {"vocabulary_context",
     "SELECT vc.vocabulary_id, d.file_hash, vc.page, vc.sentence, vc.created_at\n"
     "FROM vocabulary_context vc JOIN documents d ON d.id = vc.document_id WHERE vc.id = ?1",
     kContextFields, true, upsert_context, nullptr,
     "INSERT OR REPLACE INTO sync_outbox (tbl, key, op)\n"
     "                         SELECT 'vocabulary_context', CAST(id AS TEXT), 'upsert' FROM "
     "vocabulary_context WHERE document_id = ?1"},
    {"book_folder",
     "SELECT d.file_hash, f.name, d.folder_updated_at\n"
     "FROM documents d LEFT JOIN folders f ON f.id = d.folder_id WHERE d.id = ?1",
     kBookFolderFields, true, upsert_book_folder, nullptr,
     "INSERT OR REPLACE INTO sync_outbox (tbl, key, op)\n"
     "                 SELECT 'book_folder', id, 'upsert' FROM documents WHERE id = ?1 AND "
     "folder_id IS NOT NULL"},
    // Words belong to no book: an update of a word this device has, or its delete.
    {"vocabulary",
     "SELECT id FROM vocabulary WHERE id = ?1",
     kWordFields,
     false,
     upsert_vocabulary,
     delete_vocabulary,
     {}},
};

const SyncedTable* synced_table(std::string_view name) {
  for (const auto& table : kSyncedTables) {
    if (table.name == name) return &table;
  }
  return nullptr;
}

DbResult<std::optional<Json>> collect(Connection& conn, std::string_view name,
                                      std::string_view key) {
  const SyncedTable* table = synced_table(name);
  if (table == nullptr) return std::optional<Json>();
  auto record = ZV_TRY(collect_row(conn, table->collect, table->fields, key));
  if (!record) return record;
  (*record)["t"] = std::string(name);
  (*record)["op"] = "upsert";
  return record;
}

DbResult<std::uint64_t> apply(StatementCache& cache, const Json& c) {
  if (!c.is_object()) return 0;
  const auto t = text_of(c, "t");
  if (!t) return 0;
  const SyncedTable* table = synced_table(*t);
  if (table == nullptr) return 0;
  if (text_of(c, "op") == std::optional<std::string>("delete")) {
    return table->remove ? table->remove(cache, object_of(c, "key")) : 0;
  }
  std::string book;
  if (table->per_book) {
    auto found = ZV_TRY(synced_book(cache, text_of(c, "doc")));
    if (!found) return 0;
    book = std::move(*found);
  }
  return table->upsert(cache, c, book);
}

}  // namespace

AppResult<std::optional<Json>> collect_outbox_change(Connection& db, std::string_view table,
                                                     std::string_view key) {
  return app_result(collect(db, table, key));
}

Json delete_change(const OutboxEntry& entry) {
  Json key(nullptr);
  if (entry.data) {
    auto parsed = Json::parse(*entry.data, nullptr, false);
    if (!parsed.is_discarded()) key = std::move(parsed);
  }
  return Json{{"t", entry.tbl}, {"op", "delete"}, {"key", std::move(key)}};
}

AppResult<std::optional<std::string>> find_synced_book(Connection& db,
                                                       const std::optional<std::string>& hash) {
  StatementCache cache(db);
  return app_result(synced_book(cache, hash));
}

database::DbResult<std::optional<std::string>> find_synced_book_db(
    StatementCache& cache, const std::optional<std::string>& hash) {
  return synced_book(cache, hash);
}

AppResult<std::string> upsert_word(Connection& db, const Json& w) {
  StatementCache cache(db);
  return app_result(word(cache, w));
}

AppResult<std::uint64_t> apply_remote_changes(Connection& db, const Json& change) {
  StatementCache cache(db);
  return app_result(apply(cache, change));
}

database::DbResult<std::uint64_t> apply_remote_change_db(StatementCache& cache,
                                                         const Json& change) {
  return apply(cache, change);
}

AppResult<void> queue_book_for_sync(Connection& db, std::string_view document_id) {
  auto queued = [&]() -> DbResult<void> {
    auto tx = ZV_TRY(database::Transaction::begin(db));
    for (const auto& table : kSyncedTables) {
      if (table.queue.empty()) continue;
      auto st = ZV_TRY(db.prepare(table.queue));
      st.bind(1, document_id);
      if (auto r = st.run(); !r) {
        // The failing statement's error, unless the rollback itself fails.
        ZV_CHECK(tx.rollback());
        return r;
      }
    }
    return tx.commit();  // a failed COMMIT is rolled back by the guard
  }();
  return app_result(std::move(queued));
}

}  // namespace zorvane::sync
