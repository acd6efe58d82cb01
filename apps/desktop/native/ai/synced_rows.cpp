/*
 * Lets the translations table take part in sync. collect_translation reads one row by id into a
 * JSON record, carrying the document's file_hash as "doc" instead of its local id.
 * upsert_translation writes a received record under a fresh id and keeps any row that already has
 * the same cache key. kSyncedTranslations bundles both with a query that lists one document's row
 * ids and with "/cacheKey" as the identity path.
 */
#include "native/ai/synced_rows.hpp"

#include "base/ids.hpp"

namespace zorvane::ai {

using base::Json;
using database::DbResult;
using database::RecordColumn;
using database::RecordField;

namespace {

// The thirteen fields are matched one by one to the thirteen selected columns, so their order must
// follow the SELECT. Only page and sourceLanguage may be absent.
constexpr RecordField kTranslationFields[] = {
    {"cacheKey", RecordColumn::Text},       {"doc", RecordColumn::Text},
    {"page", RecordColumn::OptInt},         {"kind", RecordColumn::Text},
    {"sourceHash", RecordColumn::Text},     {"sourceText", RecordColumn::Text},
    {"translatedText", RecordColumn::Text}, {"sourceLanguage", RecordColumn::OptText},
    {"targetLanguage", RecordColumn::Text}, {"style", RecordColumn::Text},
    {"provider", RecordColumn::Text},       {"model", RecordColumn::Text},
    {"createdAt", RecordColumn::Text}};

DbResult<std::optional<Json>> collect_translation(database::Connection& db, std::string_view key) {
  return database::collect_record(
      db,
      "SELECT t.cache_key, d.file_hash, t.page, t.kind, t.source_hash, t.source_text, "
      "t.translated_text,\nt.source_language, t.target_language, t.style, t.provider, t.model, "
      "t.created_at\nFROM translations t JOIN documents d ON d.id = t.document_id WHERE t.id = ?1",
      kTranslationFields, key);
}

// Only a cache key new here is taken.
DbResult<std::uint64_t> upsert_translation(database::StatementCache& cache, const Json& c,
                                           const std::string& book) {
  // The page is read before the statement is fetched, so a bad page fails without binding
  // anything.
  const auto page = ZV_TRY(database::record_page(c, "page"));
  auto& st = *ZV_TRY(cache.get(
      "INSERT INTO translations (id, cache_key, document_id, page, kind, source_hash, "
      "source_text, translated_text,\nsource_language, target_language, style, provider, model, "
      "created_at)\nVALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14) ON "
      "CONFLICT(cache_key) DO NOTHING"));
  // A new uuid is made on every call. When the cache key already exists, DO NOTHING drops the
  // whole row, so the existing id stays.
  st.bind(1, base::uuid_v4()).bind(2, database::record_text(c, "cacheKey"));
  // book is bound as document_id, so the caller supplies the local document row.
  st.bind(3, book).bind(4, page);
  const char* texts[] = {"kind",           "sourceHash",     "sourceText", "translatedText",
                         "sourceLanguage", "targetLanguage", "style",      "provider",
                         "model",          "createdAt"};
  // The ten names fill slots 5 to 14 in order, from kind to created_at. They must keep the column
  // order of the INSERT.
  int i = 5;
  for (const char* name : texts) st.bind(i++, database::record_text(c, name));
  return database::run_counted(cache.connection(), st);
}

}  // namespace

constexpr const char* kTranslationIdentity[] = {"/cacheKey"};

const database::SyncedRows kSyncedTranslations{
    "translations",
    collect_translation,
    true,
    upsert_translation,
    nullptr,
    "SELECT id AS key FROM translations WHERE document_id = ?1",
    kTranslationIdentity};

}  // namespace zorvane::ai
