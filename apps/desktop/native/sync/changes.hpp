#pragma once
// Change records: what goes out for an outbox entry, and how one incoming record is
// written into its table by that table's conflict rule. Callers hold the database lock.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json_strict.hpp"
#include "native/app_base/error.hpp"
#include "native/database/sqlite.hpp"
#include "native/database/statement_cache.hpp"

namespace zorvane::sync {

struct OutboxEntry {
  std::int64_t seq = 0;
  std::string tbl;
  std::string key;
  std::string op;
  std::optional<std::string> data;
};

// The current state of the row an upsert entry names; nullopt when the row, its book
// or its word is gone, or the table is unknown. Objects of base::Json keep their keys
// in byte order, as the record's form asks.
AppResult<std::optional<base::Json>> collect_outbox_change(database::Connection& db,
                                                           std::string_view table,
                                                           std::string_view key);
// {"t", "op": "delete", "key"}: the entry's data as JSON, or null when it does not parse.
base::Json delete_change(const OutboxEntry& entry);

// Whether an incoming record names its row by what stands at `pointer` (a JSON pointer within
// the record): its envelope ("t", "op", "doc", a delete's "key"), one of its table's
// identifying members, or anything inside them.
bool names_its_row_by(const base::Json& change, std::string_view pointer);

// The local id of the synced book with this file hash.
AppResult<std::optional<std::string>> find_synced_book(database::Connection& db,
                                                       const std::optional<std::string>& hash);
database::DbResult<std::optional<std::string>> find_synced_book_db(
    database::StatementCache& cache, const std::optional<std::string>& hash);
// Creates or updates (later or equal updatedAt wins) a word; its local id.
AppResult<std::string> upsert_word(database::Connection& db, const base::Json& word);
// Writes one record; the rows it changed (0 for records that name nothing here).
AppResult<std::uint64_t> apply_remote_changes(database::Connection& db, const base::Json& change);
// The same with SQLite's own error, so the pass can tell a broken column rule.
// Statements come from `cache`, so a long list of changes compiles each one once.
database::DbResult<std::uint64_t> apply_remote_change_db(database::StatementCache& cache,
                                                         const base::Json& change);

// Puts every existing record of a synced book into the outbox, in one transaction.
AppResult<void> queue_book_for_sync(database::Connection& db, std::string_view document_id);

}  // namespace zorvane::sync
