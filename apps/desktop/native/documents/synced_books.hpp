#pragma once
// Sync's share of the book rows: books are known across devices by their file hash,
// switched into sync per device, moved into folders by other devices, and their reading
// positions travel. The caller holds the database lock.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "native/app_base/error.hpp"
#include "native/database/sqlite.hpp"
#include "native/database/statement_cache.hpp"
#include "native/database/synced_rows.hpp"

namespace zorvane::documents {

struct BookByHash {
  std::string id;
  std::string file_path;
  bool sync_enabled = false;
};

// The book with this file hash, removed or not.
AppResult<std::optional<BookByHash>> find_book_by_hash(database::Connection& db,
                                                       std::string_view file_hash);

// The local id of the book with this hash whose sync is on here.
database::DbResult<std::optional<std::string>> find_synced_book_id(database::StatementCache& cache,
                                                                   std::string_view file_hash);

// Books with sync on that are in the library (not removed).
AppResult<std::int64_t> count_synced_books(database::Connection& db);

AppResult<void> set_sync_enabled(database::Connection& db, std::string_view id, bool enabled);

// Sync on and the book back in the library; a language fills only an empty one. Each
// is its own write.
AppResult<void> mark_synced(database::Connection& db, std::string_view id,
                            const std::optional<std::string>& language);

// Another device's folder move, taken when it is as late as the local one or later and
// changes the folder; the rows changed.
database::DbResult<std::uint64_t> take_folder_move(database::StatementCache& cache,
                                                   std::string_view id,
                                                   const std::optional<std::string>& folder_id,
                                                   const std::optional<std::string>& moved_at);

// How a book's reading position travels between devices (the later or equal updatedAt wins).
extern const database::SyncedRows kSyncedProgress;

}  // namespace zorvane::documents
