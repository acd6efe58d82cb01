#include "native/documents/document.hpp"

#include <limits>

#include <fmt/format.h>

#include "base/clock.hpp"
#include "base/ids.hpp"
#include "native/database/db_error.hpp"
#include "native/database/row_reader.hpp"

namespace zorvane::documents {
namespace {

template <class T>
base::OrderedJson optional_json(const std::optional<T>& v) {
  return v ? base::OrderedJson(*v) : base::OrderedJson(nullptr);
}

AppError db(const database::SqliteError& e) { return database::db_error(e); }

// The row by id, or nullopt.
AppResult<std::optional<Document>> select_by_id(database::Connection& conn, std::string_view id) {
  auto st = conn.prepare(fmt::format("SELECT {} FROM documents WHERE id = ?1", kDocumentColumns));
  if (!st) return base::err(db(st.error()));
  st->bind(1, id);
  auto row = st->query_one([](database::Statement& r) { return document_from_row(r); });
  if (!row) return base::err(db(row.error()));
  if (!*row) return std::optional<Document>();
  if (!**row) return base::err(db((**row).error()));
  return std::optional<Document>(std::move(***row));
}

AppResult<Document> reread(database::Connection& conn, std::string_view id) {
  auto doc = ZV_TRY(select_by_id(conn, id));
  if (!doc) return base::err(AppError::database("Query returned no rows"));
  return std::move(*doc);
}

}  // namespace

database::DbResult<Document> document_from_row(const database::Statement& row) {
  database::RowReader c(row);
  Document d;
  d.id = c.text(0);
  d.file_hash = c.text(1);
  d.file_path = c.text(2);
  d.file_name = c.text(3);
  d.title = c.text(4);
  d.page_count = c.optional_u32(5);
  d.source_language = c.optional_text(6);
  d.has_text_layer = c.optional_boolean(7);
  d.created_at = c.text(8);
  d.last_opened_at = c.optional_text(9);
  d.sync_enabled = c.boolean(10);
  d.folder_id = c.optional_text(11);
  return c.finish(std::move(d));
}

namespace {

// One writer for both forms: copies from an lvalue, moves from an rvalue.
template <class D>
void write_document_fields(D&& doc, base::OrderedJson& out) {
  const auto take = [](auto& field) -> decltype(auto) {
    if constexpr (std::is_rvalue_reference_v<D&&>) {
      return std::move(field);
    } else {
      return (field);
    }
  };
  auto& d = doc;
  out["id"] = take(d.id);
  out["fileHash"] = take(d.file_hash);
  out["filePath"] = take(d.file_path);
  out["fileName"] = take(d.file_name);
  out["title"] = take(d.title);
  out["pageCount"] = optional_json(d.page_count);
  out["sourceLanguage"] = optional_json(d.source_language);
  out["hasTextLayer"] = optional_json(d.has_text_layer);
  out["createdAt"] = take(d.created_at);
  out["lastOpenedAt"] = optional_json(d.last_opened_at);
  out["syncEnabled"] = d.sync_enabled;
  out["folderId"] = optional_json(d.folder_id);
}

}  // namespace

void write_document_json(const Document& doc, base::OrderedJson& out) {
  write_document_fields(doc, out);
}

void write_document_json(Document&& doc, base::OrderedJson& out) {
  write_document_fields(std::move(doc), out);
}

base::OrderedJson document_to_json(const Document& doc) {
  base::OrderedJson out = base::OrderedJson::object();
  write_document_json(doc, out);
  return out;
}

AppResult<Document> get_document(database::Connection& conn, std::string_view id) {
  auto doc = ZV_TRY(select_by_id(conn, id));
  if (!doc) return base::err(AppError::not_found(fmt::format("document {}", id)));
  return std::move(*doc);
}

AppResult<std::optional<Document>> find_document_by_file_stat(database::Connection& conn,
                                                              const FileInfo& info) {
  auto st = conn.prepare(fmt::format(
      "SELECT {} FROM documents WHERE file_path = ?1 AND file_size = ?2 AND file_mtime = ?3",
      kDocumentColumns));
  if (!st) return base::err(db(st.error()));
  st->bind(1, lossy_text(info.path.native()))
      .bind(2, static_cast<std::int64_t>(info.size))
      .bind(3, static_cast<std::int64_t>(info.modified));
  auto row = st->query_one([](database::Statement& r) { return document_from_row(r); });
  if (!row) return base::err(db(row.error()));
  if (!*row) return std::optional<Document>();
  if (!**row) return base::err(db((**row).error()));
  return std::optional<Document>(std::move(***row));
}

AppResult<Document> register_document(database::Connection& conn, const FileInfo& info,
                                      std::string_view file_hash) {
  const std::string now = base::now_rfc3339();
  const std::string path = lossy_text(info.path.native());
  const auto size = static_cast<std::int64_t>(info.size);
  const auto modified = static_cast<std::int64_t>(info.modified);

  auto find = conn.prepare("SELECT id FROM documents WHERE file_hash = ?1");
  if (!find) return base::err(db(find.error()));
  find->bind(1, file_hash);
  auto existing = find->query_one([](database::Statement& r) { return r.column_text(0); });
  if (!existing) return base::err(db(existing.error()));

  std::string id;
  if (*existing) {
    // The same content under this or another path: the book follows its file.
    id = std::move(**existing);
    auto update = conn.prepare(
        "UPDATE documents SET file_path = ?2, file_name = ?3, file_size = ?4, file_mtime = ?5,\n"
        "                       removed = 0, last_opened_at = ?6 WHERE id = ?1");
    if (!update) return base::err(db(update.error()));
    update->bind(1, id)
        .bind(2, path)
        .bind(3, info.file_name)
        .bind(4, size)
        .bind(5, modified)
        .bind(6, now);
    if (auto r = update->run(); !r) return base::err(db(r.error()));
  } else {
    id = base::uuid_v4();
    auto insert = conn.prepare(
        "INSERT INTO documents (id, file_hash, file_path, file_name, file_size, file_mtime, title, "
        "created_at, last_opened_at)\n"
        "                     VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?8)");
    if (!insert) return base::err(db(insert.error()));
    insert->bind(1, id)
        .bind(2, file_hash)
        .bind(3, path)
        .bind(4, info.file_name)
        .bind(5, size)
        .bind(6, modified)
        .bind(7, info.title)
        .bind(8, now);
    if (auto r = insert->run(); !r) return base::err(db(r.error()));
  }
  return reread(conn, id);
}

AppResult<Document> touch_document(database::Connection& conn, std::string_view id) {
  const std::string now = base::now_rfc3339();
  auto update = conn.prepare("UPDATE documents SET last_opened_at = ?2, removed = 0 WHERE id = ?1");
  if (!update) return base::err(db(update.error()));
  update->bind(1, id).bind(2, now);
  if (auto r = update->run(); !r) return base::err(db(r.error()));
  return reread(conn, id);
}

}  // namespace zorvane::documents
