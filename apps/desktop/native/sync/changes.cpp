#include "native/sync/changes.hpp"

#include <cmath>
#include <limits>

#include "base/clock.hpp"
#include "base/ids.hpp"
#include "base/text.hpp"
#include "native/database/db_error.hpp"
#include "native/database/rows.hpp"

namespace zorvane::sync {

using base::Json;
using database::Connection;
using database::DbResult;
using database::RowReader;
using database::Statement;
using database::StatementCache;

namespace {

AppError db(const database::SqliteError& e) { return database::db_error(e); }

template <class T>
AppResult<T> app(DbResult<T> r) {
  if (!r) return base::err(db(r.error()));
  return std::move(*r);
}

Json opt(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }
Json opt(const std::optional<std::int64_t>& v) { return v ? Json(*v) : Json(nullptr); }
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
    w["lemma"] = opt(r.optional_text(2));
    w["translation"] = opt(r.optional_text(3));
    w["notes"] = opt(r.optional_text(4));
    w["familiarity"] = r.text(5);
    w["createdAt"] = r.text(6);
    w["updatedAt"] = r.text(7);
    return r.finish(std::move(w));
  }));
  if (!row) return std::optional<Json>();
  return std::optional<Json>(ZV_TRY(std::move(*row)));
}

template <class Read>
DbResult<std::optional<Json>> one_row(Connection& conn, std::string_view sql, std::string_view key,
                                      Read read) {
  auto st = ZV_TRY(conn.prepare(sql));
  st.bind(1, key);
  auto row = ZV_TRY(st.query_one([&](Statement& s) {
    RowReader r(s);
    Json out = read(r);
    return r.finish(std::move(out));
  }));
  if (!row) return std::optional<Json>();
  return std::optional<Json>(ZV_TRY(std::move(*row)));
}

DbResult<std::optional<Json>> collect(Connection& conn, std::string_view table,
                                      std::string_view key) {
  std::optional<Json> record;
  std::string word_id(key);
  if (table == "notes") {
    record = ZV_TRY(one_row(conn,
                            "SELECT n.id, d.file_hash, n.page, n.body, n.quote, n.created_at, "
                            "n.updated_at\nFROM notes n JOIN documents d ON d.id = n.document_id "
                            "WHERE n.id = ?1",
                            key, [](RowReader& r) {
                              Json o = Json::object();
                              o["id"] = r.text(0);
                              o["doc"] = r.text(1);
                              o["page"] = r.i64(2);
                              o["body"] = r.text(3);
                              o["quote"] = opt(r.optional_text(4));
                              o["createdAt"] = r.text(5);
                              o["updatedAt"] = r.text(6);
                              return o;
                            }));
  } else if (table == "saved_sentences") {
    record = ZV_TRY(one_row(
        conn,
        "SELECT d.file_hash, s.page, s.text, s.text_hash, s.translation, s.origin, s.created_at, "
        "s.updated_at\nFROM saved_sentences s JOIN documents d ON d.id = s.document_id WHERE s.id "
        "= ?1",
        key, [](RowReader& r) {
          Json o = Json::object();
          o["doc"] = r.text(0);
          o["page"] = r.i64(1);
          o["text"] = r.text(2);
          o["textHash"] = r.text(3);
          o["translation"] = opt(r.optional_text(4));
          o["origin"] = r.text(5);
          o["createdAt"] = r.text(6);
          o["updatedAt"] = r.text(7);
          return o;
        }));
  } else if (table == "translations") {
    record = ZV_TRY(one_row(
        conn,
        "SELECT t.cache_key, d.file_hash, t.page, t.kind, t.source_hash, t.source_text, "
        "t.translated_text,\nt.source_language, t.target_language, t.style, t.provider, t.model, "
        "t.created_at\nFROM translations t JOIN documents d ON d.id = t.document_id WHERE t.id = ?1",
        key, [](RowReader& r) {
          Json o = Json::object();
          o["cacheKey"] = r.text(0);
          o["doc"] = r.text(1);
          o["page"] = opt(r.optional_i64(2));
          o["kind"] = r.text(3);
          o["sourceHash"] = r.text(4);
          o["sourceText"] = r.text(5);
          o["translatedText"] = r.text(6);
          o["sourceLanguage"] = opt(r.optional_text(7));
          o["targetLanguage"] = r.text(8);
          o["style"] = r.text(9);
          o["provider"] = r.text(10);
          o["model"] = r.text(11);
          o["createdAt"] = r.text(12);
          return o;
        }));
  } else if (table == "reading_progress") {
    record = ZV_TRY(one_row(
        conn,
        "SELECT d.file_hash, p.page_number, p.scroll_fraction, p.zoom, p.view_mode, p.rotation, "
        "p.updated_at\nFROM reading_progress p JOIN documents d ON d.id = p.document_id WHERE "
        "p.document_id = ?1",
        key, [](RowReader& r) {
          Json o = Json::object();
          o["doc"] = r.text(0);
          o["pageNumber"] = r.i64(1);
          o["scrollFraction"] = decimal(r.optional_real(2));
          o["zoom"] = decimal(r.optional_real(3));
          o["viewMode"] = r.text(4);
          o["rotation"] = r.i64(5);
          o["updatedAt"] = r.text(6);
          return o;
        }));
  } else if (table == "book_folder") {
    record = ZV_TRY(one_row(conn,
                            "SELECT d.file_hash, f.name, d.folder_updated_at\nFROM documents d "
                            "LEFT JOIN folders f ON f.id = d.folder_id WHERE d.id = ?1",
                            key, [](RowReader& r) {
                              Json o = Json::object();
                              o["doc"] = r.text(0);
                              o["folder"] = opt(r.optional_text(1));
                              o["updatedAt"] = opt(r.optional_text(2));
                              return o;
                            }));
  } else if (table == "vocabulary_context") {
    record = ZV_TRY(one_row(conn,
                            "SELECT vc.vocabulary_id, d.file_hash, vc.page, vc.sentence, "
                            "vc.created_at\nFROM vocabulary_context vc JOIN documents d ON d.id = "
                            "vc.document_id WHERE vc.id = ?1",
                            key, [](RowReader& r) {
                              Json o = Json::object();
                              o["vocabularyId"] = r.text(0);
                              o["doc"] = r.text(1);
                              o["page"] = opt(r.optional_i64(2));
                              o["sentence"] = opt(r.optional_text(3));
                              o["createdAt"] = r.text(4);
                              return o;
                            }));
    if (!record) return std::optional<Json>();
    word_id = (*record)["vocabularyId"].get<std::string>();
    record->erase("vocabularyId");
  } else if (table != "vocabulary") {
    return std::optional<Json>();
  }
  if (table == "vocabulary" || table == "vocabulary_context") {
    auto word = ZV_TRY(read_word(conn, word_id));
    if (!word) return std::optional<Json>();
    if (!record) record = Json::object();
    (*record)["word"] = std::move(*word);
  }
  if (!record) return std::optional<Json>();
  (*record)["t"] = std::string(table);
  (*record)["op"] = "upsert";
  return record;
}

// ---- applying incoming records -------------------------------------------------------

DbResult<std::optional<std::string>> synced_book(StatementCache& cache,
                                                 const std::optional<std::string>& hash) {
  if (!hash) return std::optional<std::string>();
  auto& st = *ZV_TRY(cache.get("SELECT id FROM documents WHERE file_hash = ?1 AND sync_enabled = 1"));
  st.bind(1, *hash);
  return st.query_one([](Statement& s) { return s.column_text(0); });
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

DbResult<std::string> word(StatementCache& cache, const Json& w) {
  Connection& conn = cache.connection();
  const auto language = text_of(w, "language");
  const auto surface = text_of(w, "surfaceForm");
  const auto familiarity = text_of(w, "familiarity").value_or("new");
  const auto updated = text_of(w, "updatedAt");
  auto& update = *ZV_TRY(cache.get(
      "UPDATE vocabulary SET lemma = ?3, translation = ?4, notes = ?5, familiarity = ?6, "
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
  auto& st = *ZV_TRY(cache.get("SELECT id FROM vocabulary WHERE language = ?1 AND surface_form = ?2"));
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

DbResult<std::uint64_t> apply(StatementCache& cache, const Json& c) {
  Connection& conn = cache.connection();
  if (!c.is_object()) return 0;
  const auto t = text_of(c, "t");
  if (!t) return 0;
  const bool is_delete = text_of(c, "op") == std::optional<std::string>("delete");
  const Json& key = object_of(c, "key");

  if (is_delete) {
    if (*t == "notes") {
      auto& st = *ZV_TRY(cache.get("DELETE FROM notes WHERE id = ?1"));
      bind_text(st, 1, text_of(key, "id"));
      return run_changes(conn, st);
    }
    if (*t == "saved_sentences") {
      auto book = ZV_TRY(synced_book(cache, text_of(key, "doc")));
      if (!book) return 0;
      auto& st = *ZV_TRY(cache.get(
          "DELETE FROM saved_sentences WHERE document_id = ?1 AND page = ?2 AND text_hash = ?3"));
      st.bind(1, *book).bind(2, integer_of(key, "page"));
      bind_text(st, 3, text_of(key, "textHash"));
      return run_changes(conn, st);
    }
    if (*t == "vocabulary") {
      auto& st = *ZV_TRY(cache.get("DELETE FROM vocabulary WHERE language = ?1 AND surface_form = ?2"));
      bind_text(st, 1, text_of(key, "language"));
      bind_text(st, 2, text_of(key, "surfaceForm"));
      return run_changes(conn, st);
    }
    return 0;
  }

  if (*t == "vocabulary") {
    const Json& w = object_of(c, "word");
    auto& st = *ZV_TRY(cache.get("SELECT id FROM vocabulary WHERE language = ?1 AND surface_form = ?2"));
    bind_text(st, 1, text_of(w, "language"));
    bind_text(st, 2, text_of(w, "surfaceForm"));
    auto found = ZV_TRY(st.query_one([](Statement& s) { return s.column_text(0); }));
    if (!found) return 0;
    ZV_TRY(word(cache, w));
    return 1;
  }

  const bool known = *t == "notes" || *t == "saved_sentences" || *t == "translations" ||
                     *t == "reading_progress" || *t == "vocabulary_context" || *t == "book_folder";
  if (!known) return 0;
  auto found = ZV_TRY(synced_book(cache, text_of(c, "doc")));
  if (!found) return 0;
  const std::string& book = *found;

  if (*t == "notes") {
    auto& update = *ZV_TRY(cache.get(
        "UPDATE notes SET page = ?3, body = ?4, quote = ?5, updated_at = ?7\nWHERE id = ?1 AND ?7 "
        ">= updated_at"));
    auto& insert = *ZV_TRY(cache.get(
        "INSERT INTO notes (id, document_id, page, body, quote, created_at, updated_at) VALUES "
        "(?1, ?2, ?3, ?4, ?5, ?6, ?7)\nON CONFLICT(id) DO NOTHING"));
    for (Statement* st : {&update, &insert}) {
      bind_text(*st, 1, text_of(c, "id"));
      st->bind(2, book).bind(3, integer_of(c, "page"));
      bind_text(*st, 4, text_of(c, "body"));
      bind_text(*st, 5, text_of(c, "quote"));
      bind_text(*st, 6, text_of(c, "createdAt"));
      bind_text(*st, 7, text_of(c, "updatedAt"));
    }
    return update_or_insert(conn, update, insert);
  }
  if (*t == "saved_sentences") {
    auto& update = *ZV_TRY(cache.get(
        "UPDATE saved_sentences SET translation = ?6, origin = ?7, updated_at = ?9\nWHERE "
        "document_id = ?2 AND page = ?3 AND text_hash = ?5 AND ?9 >= updated_at"));
    auto& insert = *ZV_TRY(cache.get(
        "INSERT INTO saved_sentences (id, document_id, page, text, text_hash, translation, "
        "origin, created_at, updated_at)\nVALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)\nON "
        "CONFLICT(document_id, page, text_hash) DO NOTHING"));
    const std::string id = base::uuid_v4();
    for (Statement* st : {&update, &insert}) {
      st->bind(1, id).bind(2, book).bind(3, integer_of(c, "page"));
      bind_text(*st, 4, text_of(c, "text"));
      bind_text(*st, 5, text_of(c, "textHash"));
      bind_text(*st, 6, text_of(c, "translation"));
      bind_text(*st, 7, text_of(c, "origin"));
      bind_text(*st, 8, text_of(c, "createdAt"));
      bind_text(*st, 9, text_of(c, "updatedAt"));
    }
    return update_or_insert(conn, update, insert);
  }
  if (*t == "translations") {
    auto& st = *ZV_TRY(cache.get(
        "INSERT INTO translations (id, cache_key, document_id, page, kind, source_hash, "
        "source_text, translated_text,\nsource_language, target_language, style, provider, model, "
        "created_at)\nVALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14) ON "
        "CONFLICT(cache_key) DO NOTHING"));
    st.bind(1, base::uuid_v4());
    bind_text(st, 2, text_of(c, "cacheKey"));
    st.bind(3, book).bind(4, integer_of(c, "page"));
    const char* texts[] = {"kind",           "sourceHash", "sourceText", "translatedText",
                           "sourceLanguage", "targetLanguage", "style",  "provider",
                           "model",          "createdAt"};
    int i = 5;
    for (const char* name : texts) bind_text(st, i++, text_of(c, name));
    return run_changes(conn, st);
  }
  if (*t == "reading_progress") {
    auto& update = *ZV_TRY(cache.get(
        "UPDATE reading_progress SET page_number = ?2, scroll_fraction = ?3, zoom = ?4, view_mode "
        "= ?5, rotation = ?6, updated_at = ?7\nWHERE document_id = ?1 AND ?7 >= updated_at"));
    auto& insert = *ZV_TRY(cache.get(
        "INSERT INTO reading_progress (document_id, page_number, scroll_fraction, zoom, "
        "view_mode, rotation, updated_at)\nVALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)\nON "
        "CONFLICT(document_id) DO NOTHING"));
    for (Statement* st : {&update, &insert}) {
      st->bind(1, book).bind(2, integer_of(c, "pageNumber"));
      st->bind(3, decimal_of(c, "scrollFraction")).bind(4, decimal_of(c, "zoom"));
      bind_text(*st, 5, text_of(c, "viewMode"));
      st->bind(6, integer_of(c, "rotation"));
      bind_text(*st, 7, text_of(c, "updatedAt"));
    }
    return update_or_insert(conn, update, insert);
  }
  if (*t == "vocabulary_context") {
    const std::string word_id = ZV_TRY(word(cache, object_of(c, "word")));
    auto& st = *ZV_TRY(cache.get(
        "INSERT INTO vocabulary_context (vocabulary_id, document_id, page, sentence, created_at)\n"
        "SELECT ?1, ?2, ?3, ?4, ?5 WHERE NOT EXISTS (SELECT 1 FROM vocabulary_context\nWHERE "
        "vocabulary_id = ?1 AND document_id = ?2 AND page IS ?3 AND sentence IS ?4)"));
    st.bind(1, word_id).bind(2, book).bind(3, integer_of(c, "page"));
    bind_text(st, 4, text_of(c, "sentence"));
    bind_text(st, 5, text_of(c, "createdAt"));
    const auto n = ZV_TRY(run_changes(conn, st));
    return std::max<std::uint64_t>(n, 1);
  }
  // book_folder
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
  auto& st = *ZV_TRY(cache.get(
      "UPDATE documents SET folder_id = ?2, folder_updated_at = ?3\nWHERE id = ?1 AND "
      "(folder_updated_at IS NULL OR ?3 >= folder_updated_at) AND folder_id IS NOT ?2"));
  st.bind(1, book).bind(2, folder_id);
  bind_text(st, 3, text_of(c, "updatedAt"));
  return run_changes(conn, st);
}

}  // namespace

AppResult<std::optional<Json>> collect_outbox_change(Connection& db, std::string_view table,
                                                     std::string_view key) {
  return app(collect(db, table, key));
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
  return app(synced_book(cache, hash));
}

database::DbResult<std::optional<std::string>> find_synced_book_db(
    StatementCache& cache, const std::optional<std::string>& hash) {
  return synced_book(cache, hash);
}

AppResult<std::string> upsert_word(Connection& db, const Json& w) {
  StatementCache cache(db);
  return app(word(cache, w));
}

AppResult<std::uint64_t> apply_remote_changes(Connection& db, const Json& change) {
  StatementCache cache(db);
  return app(apply(cache, change));
}

database::DbResult<std::uint64_t> apply_remote_change_db(StatementCache& cache, const Json& change) {
  return apply(cache, change);
}

AppResult<void> queue_book_for_sync(Connection& db, std::string_view document_id) {
  static constexpr std::pair<const char*, const char*> kTables[] = {
      {"notes", "id"},
      {"saved_sentences", "id"},
      {"reading_progress", "document_id"},
      {"translations", "id"},
      {"vocabulary_context", "CAST(id AS TEXT)"},
  };
  if (auto r = db.exec("BEGIN"); !r) return base::err(database::db_error(r.error()));
  auto statements = [&]() -> DbResult<void> {
    for (const auto& [table, key] : kTables) {
      const std::string sql = std::string("INSERT OR REPLACE INTO sync_outbox (tbl, key, op)\n") +
                              std::string(25, ' ') + "SELECT '" + table + "', " + key +
                              ", 'upsert' FROM " + table + " WHERE document_id = ?1";
      auto st = ZV_TRY(db.prepare(sql));
      st.bind(1, document_id);
      ZV_CHECK(st.run());
    }
    auto st = ZV_TRY(db.prepare(
        "INSERT OR REPLACE INTO sync_outbox (tbl, key, op)\n" + std::string(17, ' ') +
        "SELECT 'book_folder', id, 'upsert' FROM documents WHERE id = ?1 AND folder_id IS NOT "
        "NULL"));
    st.bind(1, document_id);
    return st.run();
  }();
  if (!statements) {
    if (auto rb = db.exec("ROLLBACK"); !rb) return base::err(database::db_error(rb.error()));
    return base::err(database::db_error(statements.error()));
  }
  if (auto r = db.exec("COMMIT"); !r) {
    (void)db.exec("ROLLBACK");  // never leave the transaction open
    return base::err(database::db_error(r.error()));
  }
  return {};
}

}  // namespace zorvane::sync
