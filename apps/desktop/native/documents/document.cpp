/*
 * Maps rows of the documents table to Document records and back to JSON, and performs the
 * library's reads and writes on that table. Every Document read goes through read_document over
 * the kDocumentColumns order, so a query that needs more columns appends them after the twelfth;
 * for_each_library_row reads the thumbnail and the joined progress that way. register_document and
 * touch_document read the row back after writing, so callers receive the stored values rather than
 * what they passed in. Folder and thumbnail updates are plain single statements keyed by id or
 * folder.
 */
#include "native/documents/document.hpp"

#include <limits>
#include <unordered_set>

#include <fmt/format.h>

#include "base/clock.hpp"
#include "base/ids.hpp"
#include "base/json_text.hpp"
#include "native/database/rows.hpp"

namespace zorvane::documents {
namespace {

using database::prepare;
using database::read_first_row;
using database::run;

// Each index is a position in kDocumentColumns; reordering that list means changing these indexes.
void read_document(database::RowReader& c, Document& d) {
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
}

// The row by id, or nullopt.
AppResult<std::optional<Document>> select_by_id(database::Connection& conn, std::string_view id) {
  auto st = ZV_TRY(
      prepare(conn, fmt::format("SELECT {} FROM documents WHERE id = ?1", kDocumentColumns)));
  st.bind(1, id);
  return read_first_row<Document>(st, document_from_row);
}

// Unlike get_document, a missing row here is a Database error, since only ids that were just
// written are reread.
AppResult<Document> reread(database::Connection& conn, std::string_view id) {
  auto doc = ZV_TRY(select_by_id(conn, id));
  if (!doc) return base::err(AppError::database("Query returned no rows"));
  return std::move(*doc);
}

}  // namespace

database::DbResult<Document> document_from_row(const database::Statement& row) {
  database::RowReader c(row);
  Document d;
  read_document(c, d);
  return c.finish(std::move(d));
}

void write_document_members_text(const Document& d, std::string& out) {
  namespace json = base::json_text;
  json::key(out, "id");
  json::string(out, d.id);
  out += ',';
  json::key(out, "fileHash");
  json::string(out, d.file_hash);
  out += ',';
  json::key(out, "filePath");
  json::string(out, d.file_path);
  out += ',';
  json::key(out, "fileName");
  json::string(out, d.file_name);
  out += ',';
  json::key(out, "title");
  json::string(out, d.title);
  out += ',';
  json::key(out, "pageCount");
  json::optional(out, d.page_count);
  out += ',';
  json::key(out, "sourceLanguage");
  json::optional(out, d.source_language);
  out += ',';
  json::key(out, "hasTextLayer");
  json::optional(out, d.has_text_layer);
  out += ',';
  json::key(out, "createdAt");
  json::string(out, d.created_at);
  out += ',';
  json::key(out, "lastOpenedAt");
  json::optional(out, d.last_opened_at);
  out += ',';
  json::key(out, "syncEnabled");
  json::boolean(out, d.sync_enabled);
  out += ',';
  json::key(out, "folderId");
  json::optional(out, d.folder_id);
}

void write_document_json(const Document& doc, std::string& out) {
  out += '{';
  write_document_members_text(doc, out);
  out += '}';
}

base::OrderedJson document_to_json(const Document& doc) {
  std::string out;
  write_document_json(doc, out);
  // Parsing the text just written keeps write_document_members_text the only place that names the
  // members and their order.
  return base::OrderedJson::parse(out);
}

AppResult<Document> get_document(database::Connection& conn, std::string_view id) {
  auto doc = ZV_TRY(select_by_id(conn, id));
  if (!doc) return base::err(AppError::not_found(fmt::format("document {}", id)));
  return std::move(*doc);
}

AppResult<std::optional<Document>> find_document_by_file_stat(database::Connection& conn,
                                                              const FileInfo& info) {
  auto st = ZV_TRY(prepare(
      conn,
      fmt::format(
          "SELECT {} FROM documents WHERE file_path = ?1 AND file_size = ?2 AND file_mtime = ?3",
          kDocumentColumns)));
  // The bindings follow how register_document stores these columns: the path as lossy text, size
  // and time as signed 64-bit integers.
  st.bind(1, lossy_text(info.path.native()))
      .bind(2, static_cast<std::int64_t>(info.size))
      .bind(3, static_cast<std::int64_t>(info.modified));
  return read_first_row<Document>(st, document_from_row);
}

AppResult<Document> register_document(database::Connection& conn, const FileInfo& info,
                                      std::string_view file_hash) {
  // One timestamp serves as both created_at and last_opened_at of a new row, or as last_opened_at
  // of a found one.
  const std::string now = base::now_rfc3339();
  const std::string path = lossy_text(info.path.native());
  const auto size = static_cast<std::int64_t>(info.size);
  const auto modified = static_cast<std::int64_t>(info.modified);

  // Under the write lock from the look-up on: another process registering the same content
  // at the same moment is then found here rather than met as a UNIQUE failure.
  auto tx = ZV_TRY(database::app_result(
      database::Transaction::begin(conn, database::Transaction::Lock::Immediate)));
  // The hash match ignores `removed`, so a removed book with the same content is brought back
  // rather than duplicated.
  auto find = ZV_TRY(prepare(conn, "SELECT id FROM documents WHERE file_hash = ?1"));
  find.bind(1, file_hash);
  auto existing = ZV_TRY(read_first_row<std::string>(find, database::text_column));

  std::string id;
  if (existing) {
    // The same content under this or another path: the book follows its file.
    id = std::move(*existing);
    auto update = ZV_TRY(prepare(
        conn,
        "UPDATE documents SET file_path = ?2, file_name = ?3, file_size = ?4, file_mtime = ?5,\n"
        "                       removed = 0, last_opened_at = ?6 WHERE id = ?1"));
    update.bind(1, id)
        .bind(2, path)
        .bind(3, info.file_name)
        .bind(4, size)
        .bind(5, modified)
        .bind(6, now);
    ZV_CHECK(run(update));
  } else {
    id = base::uuid_v4();
    // ?8 is bound once and fills both timestamps, so a new book counts as opened when it is added.
    auto insert = ZV_TRY(prepare(
        conn,
        "INSERT INTO documents (id, file_hash, file_path, file_name, file_size, file_mtime, title, "
        "created_at, last_opened_at)\n"
        "                     VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?8)"));
    insert.bind(1, id)
        .bind(2, file_hash)
        .bind(3, path)
        .bind(4, info.file_name)
        .bind(5, size)
        .bind(6, modified)
        .bind(7, info.title)
        .bind(8, now);
    ZV_CHECK(run(insert));
  }
  // Reading back before the commit makes the answer exactly the row this transaction wrote.
  auto doc = ZV_TRY(reread(conn, id));
  ZV_CHECK(database::app_result(tx.commit()));
  return doc;
}

AppResult<Document> touch_document(database::Connection& conn, std::string_view id) {
  const std::string now = base::now_rfc3339();
  auto update =
      ZV_TRY(prepare(conn, "UPDATE documents SET last_opened_at = ?2, removed = 0 WHERE id = ?1"));
  update.bind(1, id).bind(2, now);
  ZV_CHECK(run(update));
  return reread(conn, id);
}

AppResult<std::size_t> count_library_books(database::Connection& conn) {
  auto st = ZV_TRY(prepare(conn, "SELECT count(*) FROM documents WHERE removed = 0"));
  auto n = ZV_TRY(database::read_first_row<std::int64_t>(st, [](const database::Statement& row) {
    database::RowReader r(row);
    return r.finish(r.i64(0));
  }));
  // count(*) yields one row, so the fallback only matters if no row is read.
  return static_cast<std::size_t>(n.value_or(0));
}

AppResult<void> for_each_library_row(database::Connection& conn,
                                     const std::function<void(LibraryRow&)>& visit) {
  // With twelve document columns the thumbnail is column 12 and the progress columns begin at 13
  // with p.document_id.
  constexpr int kThumbnail = kDocumentColumnCount;
  constexpr int kProgress = kThumbnail + 1;
  auto st = ZV_TRY(prepare(
      conn, fmt::format(
                "SELECT {}, thumbnail, p.document_id, p.page_number, p.scroll_fraction, p.zoom, "
                "p.view_mode, p.rotation, p.updated_at\n"
                "             FROM documents LEFT JOIN reading_progress p ON p.document_id = "
                "documents.id\n"
                "             WHERE removed = 0 ORDER BY COALESCE(last_opened_at, created_at) DESC",
                kDocumentColumns)));
  for (;;) {
    auto next = ZV_TRY(database::next_row<LibraryRow>(st, [&](const database::Statement& row) {
      database::RowReader c(row);
      LibraryRow entry;
      read_document(c, entry.document);
      entry.thumbnail = c.optional_text(kThumbnail);
      // p.document_id is NULL only when the left join found no progress row, so a book without a
      // position gets none rather than a read failure.
      if (sqlite3_column_type(row.handle(), kProgress) != SQLITE_NULL) {
        entry.progress = progress_from_row(row, kProgress);
      }
      return c.finish(std::move(entry));
    }));
    // done ends the walk normally; an unreadable row stops it with that row's error, after the
    // earlier rows have already been visited.
    if (next.done()) return {};
    if (next.unreadable()) return base::err(std::move(next).take().error());
    visit(next.row());
  }
}

namespace {

// Runs `sql` with `id` as ?1 and `value` as ?2.
template <class T>
AppResult<void> update_row(database::Connection& conn, std::string_view sql, std::string_view id,
                           const T& value) {
  auto st = ZV_TRY(prepare(conn, sql));
  st.bind(1, id).bind(2, value);
  return run(st);
}

}  // namespace

AppResult<void> mark_removed(database::Connection& conn, std::string_view id) {
  auto st = ZV_TRY(prepare(conn, "UPDATE documents SET removed = 1 WHERE id = ?1"));
  st.bind(1, id);
  return run(st);
}

AppResult<void> store_thumbnail(database::Connection& conn, std::string_view id,
                                std::string_view data_url) {
  return update_row(conn, "UPDATE documents SET thumbnail = ?2 WHERE id = ?1", id, data_url);
}

AppResult<std::size_t> relink_library_copies(database::Connection& conn,
                                             const std::filesystem::path& library_dir) {
  namespace fs = std::filesystem;
  // Only a book whose file name has a copy in the library folder can be relinked: the folder
  // is listed once and only those books' files are looked at, so a start costs nothing for
  // books kept elsewhere or stored in the library itself.
  std::unordered_set<std::string> copies;
  std::error_code ec;
  // A listing error ends the loop, keeping the names gathered so far; a missing or unreadable
  // folder leaves the set empty and the answer 0.
  for (fs::directory_iterator it(library_dir, ec), end; !ec && it != end; it.increment(ec)) {
    copies.insert(it->path().filename().string());
  }
  if (copies.empty()) return std::size_t{0};

  using IdPath = std::pair<std::string, std::string>;
  // Every row is considered, removed books included.
  auto select = ZV_TRY(prepare(conn, "SELECT id, file_path FROM documents"));
  // Read every row before changing any.
  const auto rows = ZV_TRY(database::read_rows<IdPath>(select, [](const database::Statement& row) {
    database::RowReader c(row);
    IdPath id_path(c.text(0), c.text(1));
    return c.finish(std::move(id_path));
  }));
  std::size_t relinked = 0;
  for (const auto& [id, stored] : rows) {
    const auto name = fs::path(stored).filename();
    // Example: a stored path ending in "book.pdf" whose file is gone, with "book.pdf" in the
    // library folder, is pointed at library_dir / "book.pdf".
    if (name.empty() || !copies.contains(name.string())) continue;
    const auto copy = library_dir / name;
    // A row already pointing at the library copy, or whose stored file still exists, is left as it
    // is.
    if (stored == copy.string() || fs::exists(stored, ec)) continue;  // still reachable
    ZV_CHECK(
        update_row(conn, "UPDATE documents SET file_path = ?2 WHERE id = ?1", id, copy.string()));
    ++relinked;
  }
  return relinked;
}

AppResult<void> place_in_folder(database::Connection& conn, std::string_view id,
                                const std::optional<std::string>& folder_id, std::string_view now) {
  auto st = ZV_TRY(
      prepare(conn, "UPDATE documents SET folder_id = ?2, folder_updated_at = ?3 WHERE id = ?1"));
  // A nullopt folder id binds NULL, which takes the book out of any folder.
  st.bind(1, id).bind(2, folder_id).bind(3, now);
  return run(st);
}

AppResult<void> stamp_folder_books(database::Connection& conn, std::string_view folder_id,
                                   std::string_view now) {
  return update_row(conn, "UPDATE documents SET folder_updated_at = ?2 WHERE folder_id = ?1",
                    folder_id, now);
}

AppResult<void> detach_folder_books(database::Connection& conn, std::string_view folder_id,
                                    std::string_view now) {
  // Every book of the folder is moved out at once and gets the same change time.
  return update_row(
      conn, "UPDATE documents SET folder_id = NULL, folder_updated_at = ?2 WHERE folder_id = ?1",
      folder_id, now);
}

}  // namespace zorvane::documents
