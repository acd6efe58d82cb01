/*
 * Carries out the library commands on the shared app state, taking the database lock through
 * lock_db in short scopes and letting it go before settings are changed, files are looked at or
 * work goes to the blocking pool. Opening turns a file: URL or path into a checked PDF path, finds
 * the book by its file stat or imports it (hash, optional copy, register), records it as the last
 * document and answers it with its reading progress. The list is written as JSON text row by row
 * under the lock, and each book's fileMissing tail is spliced in afterwards.
 */
#include "native/documents/library.hpp"

#include <cstring>
#include <filesystem>

#include "base/json_text.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "native/core/blocking.hpp"
#include "native/core/settings.hpp"
#include "native/core/state.hpp"
#include "native/database/rows.hpp"
#include "native/documents/file_info.hpp"
#include "native/documents/file_url.hpp"
#include "native/documents/library_copy.hpp"

namespace zorvane::documents {
namespace {

constexpr std::string_view kLibraryTarget = "zorvane_lib::commands::documents";
constexpr std::string_view kOnlyPdf = "Only PDF files are supported for now.";
constexpr std::string_view kPathNotUtf8 =
    "This file's path is not valid UTF-8, so it can't be kept in the library. Rename the file "
    "or its folder and open it again.";
// 512 * 1024 = 524288, measured on the data URL text itself, prefix included, not on the decoded
// image.
constexpr std::size_t kThumbnailMaxBytes = 512 * 1024;

// Turns the message of a failed blocking task into an internal error for run_blocking.
AppError task_failed(std::string what) { return AppError::internal(std::move(what)); }

AppResult<Document> find_document(AppState& state, std::string_view id) {
  auto db = ZV_TRY(lock_db(state));
  return get_document(*db, id);
}

// A new or changed file: hash it, copy it into the library when the settings
// ask for it, and register it.
AppResult<Document> import_file(AppHandle& app, AppState& state, const FileInfo& info) {
  // The lambdas capture their own copies of the path, library folder and hash, since they run on
  // the blocking pool.
  const std::filesystem::path path = info.path;
  const std::string hash = ZV_TRY(run_blocking(
      app, [path] { return hash_file(path); }, task_failed));

  const Settings settings = ZV_TRY(load_settings(state));
  FileInfo registered = info;
  // The check is lexical: a file already under the library folder is registered where it is, not
  // copied again.
  if (settings.library.copyImportedFiles && !is_inside(path, state.library_dir)) {
    const std::filesystem::path library = state.library_dir;
    const auto copy = ZV_TRY(run_blocking(
        app, [path, library, hash] { return copy_into_library(path, library, hash); },
        task_failed));
    // The stored path, size and modification time are the copy's, so a later open of the copy
    // matches by stat.
    registered = ZV_TRY(file_stat(copy));
    // The book keeps the name and title the reader knows it by.
    registered.file_name = info.file_name;
    registered.title = info.title;
  }
  // The lock is taken only after hashing and copying are done.
  auto db = ZV_TRY(lock_db(state));
  return register_document(*db, registered, hash);
}

}  // namespace

AppResult<OpenedDocument> open_document(AppHandle& app, AppState& state, const std::string& given) {
  std::string path = given;
  // Any other text is taken as a plain path.
  if (given.size() >= 5 && given.starts_with("file:")) {
    auto local = file_url_to_path(given);
    if (!local) return base::err(AppError::not_found(given + " (not a file on this device)"));
    path = std::move(*local);
  }
  // Only the last component's extension is checked, before the disk is touched.
  if (!has_pdf_extension(last_component(path))) {
    return base::err(AppError::internal(std::string(kOnlyPdf)));
  }
  // A lossy path would be stored as a name no file has.
  if (!base::text::is_valid_utf8(path)) {
    return base::err(AppError::unsupported(std::string(kPathNotUtf8)));
  }
  const FileInfo info = ZV_TRY(file_stat(path));

  std::optional<Document> known;
  {
    // Lookup and touch share one hold; the scope closes before import_file, which takes the lock
    // again itself.
    auto db = ZV_TRY(lock_db(state));
    known = ZV_TRY(find_document_by_file_stat(*db, info));
    if (known) known = ZV_TRY(touch_document(*db, known->id));
  }
  const Document book = known ? std::move(*known) : ZV_TRY(import_file(app, state, info));

  ZV_CHECK(set_last_document(state, book.id));
  ZV_INFO(kLibraryTarget, "document opened", {base::log::text("document", book.id)});
  auto progress = ZV_TRY(load_reading_progress(state, book.id));
  return OpenedDocument{book, std::move(progress)};
}

AppResult<OpenedDocument> reopen_document(AppState& state, std::string_view id) {
  const Document found = ZV_TRY(find_document(state, id));
  // Checked before the touch, so a missing file leaves the book's last-opened time unchanged.
  if (!file_exists(found.file_path)) {
    return base::err(AppError::not_found(found.file_path + " (the file was moved or deleted)"));
  }
  Document book;
  {
    auto db = ZV_TRY(lock_db(state));
    book = ZV_TRY(touch_document(*db, id));
  }
  ZV_CHECK(set_last_document(state, std::string(id)));
  auto progress = ZV_TRY(load_reading_progress(state, book.id));
  return OpenedDocument{std::move(book), std::move(progress)};
}

AppResult<std::optional<OpenedDocument>> last_document(AppState& state) {
  const Settings settings = ZV_TRY(load_settings(state));
  const auto& last = settings.library.lastDocumentId;
  if (!settings.reading.reopenLastDocument || !last) return std::optional<OpenedDocument>();
  // A stored id that leads nowhere is not an error: there is just no book to show.
  auto book = find_document(state, *last);
  // A lookup error is swallowed here like a missing file, but a progress error below still fails
  // the call.
  if (!book || !file_exists(book->file_path)) return std::optional<OpenedDocument>();
  auto progress = ZV_TRY(load_reading_progress(state, book->id));
  return std::optional<OpenedDocument>(OpenedDocument{std::move(*book), std::move(progress)});
}

void write_listed_document_head(const Document& document,
                                const std::optional<ReadingProgress>& progress,
                                const std::optional<std::string>& thumbnail, std::string& out) {
  namespace json = base::json_text;
  // The object is left open; write_listed_document_tail adds fileMissing and the closing brace.
  out += '{';
  write_document_members_text(document, out);
  out += ',';
  write_progress_member(out, progress);
  out += ',';
  json::key(out, "thumbnail");
  json::optional(out, thumbnail);
}

void write_listed_document_tail(bool file_missing, std::string& out) {
  namespace json = base::json_text;
  out += ',';
  json::key(out, "fileMissing");
  json::boolean(out, file_missing);
  out += '}';
}

namespace {

// The text of a book of the list without a cover, paths and title included, as a rule.
constexpr std::size_t kListedBookGuess = 512;

// Puts each book's tail at its end (`ends`: where each book's head ends in `out`), moving the
// text after it up in one pass from the last book back: the list moves once, into the room
// its string already has.
void insert_listed_tails(std::string& out, const std::vector<std::size_t>& ends,
                         const std::vector<bool>& exists) {
  // The two possible tails are written once and copied for every book.
  std::string present;
  std::string gone;
  write_listed_document_tail(false, present);
  write_listed_document_tail(true, gone);
  // shift starts as the sum of all tails: where the end of the text must move to.
  std::size_t shift = 0;
  for (const bool e : exists) shift += (e ? present : gone).size();
  std::size_t after = out.size();
  out.resize(out.size() + shift);
  char* text = out.data();
  // Example: heads end at 10 and 20 in 20 bytes, tails of 5 each, so shift is 10 and out grows to
  // 30; for i = 1 nothing moves, the tail goes to 25..29; for i = 0 bytes 10..19 move to 15..24,
  // shift drops to 0 and the tail goes to 10..14.
  for (std::size_t i = ends.size(); i-- > 0;) {
    // memmove, since source and destination overlap.
    std::memmove(text + ends[i] + shift, text + ends[i], after - ends[i]);
    const std::string& tail = exists[i] ? present : gone;
    shift -= tail.size();
    std::memcpy(text + ends[i] + shift, tail.data(), tail.size());
    after = ends[i];
  }
}

}  // namespace

AppResult<std::string> list_documents_text(AppState& state) {
  // ends[i] and paths[i] belong to the same book; insert_listed_tails relies on that order.
  std::string out = "[";
  std::vector<std::size_t> ends;
  std::vector<std::string> paths;
  {
    auto db = ZV_TRY(lock_db(state));
    // Room for the whole list up front: growing it would copy it over and over.
    const std::size_t count = ZV_TRY(count_library_books(*db));
    out.reserve(1 + count * kListedBookGuess);
    ends.reserve(count);
    paths.reserve(count);
    ZV_CHECK(for_each_library_row(*db, [&](LibraryRow& row) {
      std::optional<ReadingProgress> progress;
      // Present and readable progress is used; present but unreadable is logged and leaves null;
      // absent gives null.
      if (row.progress && *row.progress) {
        progress = std::move(**row.progress);
      } else if (row.progress) {
        ZV_WARN(kLibraryTarget, "reading progress unreadable",
                {base::log::text("document", row.document.id),
                 base::log::plain("error", row.progress->error().message)});
      }
      // The comma goes before each head after the first, so it lies between one head's end and the
      // next head.
      if (!ends.empty()) out += ',';
      write_listed_document_head(row.document, progress, row.thumbnail, out);
      // The end is taken after the head, so the tail lands inside this book's object, before the
      // next comma.
      ends.push_back(out.size());
      paths.push_back(std::move(row.document.file_path));
    }));
  }
  // Looking at files can wait on a slow disk: never while the database is held.
  insert_listed_tails(out, ends, files_exist(paths));
  out += ']';
  return out;
}

AppResult<std::vector<std::optional<std::string>>> scanned_book_languages(AppState& state) {
  auto db = ZV_TRY(lock_db(state));
  // Scanned books are those not removed and without a text layer; a book never opened sorts by its
  // creation time.
  auto st = ZV_TRY(database::prepare(
      *db,
      "SELECT source_language FROM documents WHERE removed = 0 AND has_text_layer = 0 "
      "ORDER BY COALESCE(last_opened_at, created_at) DESC"));
  return database::app_result(
      st.query_all([](database::Statement& row) { return row.column_optional_text(0); }));
}

AppResult<void> remove_document(AppState& state, std::string_view id) {
  {
    auto db = ZV_TRY(lock_db(state));
    ZV_CHECK(mark_removed(*db, id));
  }
  // The database hold has ended before the settings are loaded and changed.
  const Settings settings = ZV_TRY(load_settings(state));
  if (settings.library.lastDocumentId == id) ZV_CHECK(set_last_document(state, std::nullopt));
  return {};
}

AppResult<void> save_thumbnail(AppState& state, std::string_view id, std::string_view data_url) {
  // Both size and prefix are checked before the lock is taken.
  if (data_url.size() > kThumbnailMaxBytes || !data_url.starts_with("data:image/")) {
    return base::err(AppError::internal(std::string(kThumbnailRefused)));
  }
  auto db = ZV_TRY(lock_db(state));
  return store_thumbnail(*db, id, data_url);
}

AppResult<Document> update_document_meta(AppState& state, const DocumentMetaUpdate& update) {
  {
    auto db = ZV_TRY(lock_db(state));
    ZV_CHECK(apply_document_meta_update(*db, update));
  }
  // Read back under a new hold, so the answer is the book as stored.
  return find_document(state, update.id);
}

AppResult<base::ipc::RawBytes> read_document_bytes(AppHandle& app, AppState& state,
                                                   std::string_view id) {
  const Document book = ZV_TRY(find_document(state, id));
  // Any task failure becomes an io error, whatever its message.
  return run_blocking(
      app, [path = book.file_path] { return read_whole_file(path); },
      [](const std::string&) { return AppError::io("background task failed"); });
}

AppResult<void> set_last_document(AppState& state, std::optional<std::string> id) {
  auto stored = update_settings(state, [&](Settings& s) { s.library.lastDocumentId = id; });
  // Only the error is kept; the stored settings are dropped.
  if (!stored) return base::err(std::move(stored).error());
  return {};
}

base::OrderedJson write_opened_document_json(const Document& doc,
                                             const std::optional<ReadingProgress>& progress) {
  std::string out = "{";
  base::json_text::key(out, "document");
  write_document_json(doc, out);
  out += ',';
  write_progress_member(out, progress);
  out += '}';
  // The text is parsed into OrderedJson so "document" stays ahead of "progress".
  return base::OrderedJson::parse(out);
}

}  // namespace zorvane::documents
