#pragma once
// A book of the library: one row of `documents`, one Document record, and the library's
// operations on it. Sync's reads and writes of the table live beside it (synced_books.hpp);
// other features only read it, in joins of their own.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_strict.hpp"
#include "native/app_base/error.hpp"
#include "native/database/sqlite.hpp"
#include "native/documents/file_info.hpp"
#include "native/documents/progress.hpp"

namespace zorvane::documents {

struct Document {
  std::string id;
  std::string file_hash;
  std::string file_path;
  std::string file_name;
  std::string title;
  std::optional<std::uint32_t> page_count;
  std::optional<std::string> source_language;
  std::optional<bool> has_text_layer;
  std::string created_at;
  std::optional<std::string> last_opened_at;
  bool sync_enabled = false;
  std::optional<std::string> folder_id;
  bool operator==(const Document&) const = default;
};

// Every statement that yields Document records selects exactly these columns,
// in this order (list queries may add columns after them).
inline constexpr std::string_view kDocumentColumns =
    "id, file_hash, file_path, file_name, title, page_count, source_language, has_text_layer, "
    "created_at,\n    last_opened_at, sync_enabled, folder_id";
inline constexpr int kDocumentColumnCount = 12;

// Reads columns 0-11 of the current row. A value of the wrong storage type, a
// NULL in a required column or a page count outside 0..2^32-1 is an error.
database::DbResult<Document> document_from_row(const database::Statement& row);

// A book of the library list with its stored cover image (a data URL), if any, and
// its position: none when it has none, the read failure when its row cannot be read.
struct LibraryRow {
  Document document;
  std::optional<std::string> thumbnail;
  std::optional<database::DbResult<ReadingProgress>> progress;
};

// The record's one writer: its twelve members in declared order as compact JSON text,
// absent values as null, without the braces (a listed book adds members of its own).
void write_document_members_text(const Document& doc, std::string& out);
// The object, braces included.
void write_document_json(const Document& doc, std::string& out);
// The object as a tree, read back from the text.
base::OrderedJson document_to_json(const Document& doc);

// The operations below run on a connection whose lock the caller holds.

// NotFound "document {id}" when no row has the id; removed books are found too.
AppResult<Document> get_document(database::Connection& db, std::string_view id);

// The book at the same path with the same size and modification time, if any.
AppResult<std::optional<Document>> find_document_by_file_stat(database::Connection& db,
                                                              const FileInfo& info);

// Finds the content again by its hash (moving the row to the file and
// un-removing it) or inserts a new book; answers the row as stored.
AppResult<Document> register_document(database::Connection& db, const FileInfo& info,
                                      std::string_view file_hash);

// Stamps the last opening time and clears `removed`. An id without a row is a
// Database error: callers touch only books they have just found.
AppResult<Document> touch_document(database::Connection& db, std::string_view id);

// The books not removed: how many, and each one's row with its position, read in one query
// and handed to `visit` as it comes, the most recently opened (or added) first. An unreadable
// position is left in its row for the caller; an unreadable book row ends the walk.
AppResult<std::size_t> count_library_books(database::Connection& db);
AppResult<void> for_each_library_row(database::Connection& db,
                                     const std::function<void(LibraryRow&)>& visit);

// Hides the book from the list; its row and records stay.
AppResult<void> mark_removed(database::Connection& db, std::string_view id);

AppResult<void> store_thumbnail(database::Connection& db, std::string_view id,
                                std::string_view data_url);

// Points books whose stored file is gone at a file of the same name in the
// library folder. Answers how many were relinked.
AppResult<std::size_t> relink_library_copies(database::Connection& db,
                                             const std::filesystem::path& library_dir);

// The book's folder: set (or cleared) for one book, stamped for every book of a
// renamed folder, cleared for every book of a deleted one. Each stamps the
// change time `now`.
AppResult<void> place_in_folder(database::Connection& db, std::string_view id,
                                const std::optional<std::string>& folder_id, std::string_view now);
AppResult<void> stamp_folder_books(database::Connection& db, std::string_view folder_id,
                                   std::string_view now);
AppResult<void> detach_folder_books(database::Connection& db, std::string_view folder_id,
                                    std::string_view now);

}  // namespace zorvane::documents
