/*
 * Reads a partial metadata update for one book from JSON and writes each given field to the
 * documents table with its own UPDATE. Reading takes the keys in record order, so a bad input is
 * refused with a complaint about its first wrong field. Applying checks title, page count, source
 * language and text layer in that order, and stops at the first statement that fails.
 */
#include "native/documents/meta_update.hpp"

#include "base/record_reader.hpp"
#include "base/text.hpp"
#include "native/database/rows.hpp"

namespace zorvane::documents {
namespace {

// Every statement passed here must name the book's id as ?1 and the new value as ?2. The caller's
// lambda binds ?2 after the id is bound.
AppResult<void> run_update(database::Connection& db, std::string_view sql, std::string_view id,
                           const auto& bind_value) {
  auto st = ZV_TRY(database::prepare(db, sql));
  st.bind(1, id);
  bind_value(st);
  return database::run(st);
}

}  // namespace

// Each getter reads by its index in the key list; finish answers u, or the first complaint in key
// order.
base::Result<DocumentMetaUpdate, std::string> read_document_meta_update_json(const base::Json& v) {
  base::RecordReader r(v, "DocumentMetaUpdate",
                       {"id", "title", "pageCount", "sourceLanguage", "hasTextLayer"},
                       base::RecordReader::Form::KeyedInOrder, base::RecordReader::Naming::Value);
  DocumentMetaUpdate u;
  u.id = r.string(0);
  u.title = r.optional_string(1);
  u.page_count = r.optional_u32(2);
  // Keeps absent apart from null, so null clears the stored language while a missing key leaves it
  // alone.
  u.source_language = r.optional_nullable_string(3);
  u.has_text_layer = r.optional_bool(4);
  return r.finish(std::move(u));
}

AppResult<void> apply_document_meta_update(database::Connection& db, const DocumentMetaUpdate& u) {
  if (u.title) {
    // The title is stored trimmed; one made only of white space becomes the empty string.
    const std::string trimmed(base::text::trim(*u.title));
    ZV_CHECK(run_update(db, "UPDATE documents SET title = ?2 WHERE id = ?1", u.id,
                        [&](database::Statement& st) { st.bind(2, trimmed); }));
  }
  if (u.page_count) {
    ZV_CHECK(run_update(db, "UPDATE documents SET page_count = ?2 WHERE id = ?1", u.id,
                        [&](database::Statement& st) { st.bind(2, *u.page_count); }));
  }
  if (u.source_language) {
    ZV_CHECK(run_update(db, "UPDATE documents SET source_language = ?2 WHERE id = ?1", u.id,
                        [&](database::Statement& st) { st.bind(2, *u.source_language); }));
  }
  if (u.has_text_layer) {
    ZV_CHECK(run_update(db, "UPDATE documents SET has_text_layer = ?2 WHERE id = ?1", u.id,
                        [&](database::Statement& st) { st.bind(2, *u.has_text_layer ? 1 : 0); }));
  }
  // An update that carries only an id runs no statement and succeeds.
  return {};
}

}  // namespace zorvane::documents
