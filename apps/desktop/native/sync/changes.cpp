/*
 * Bridges the sync outbox and inbox to the SyncedRows description of each synced table. A local
 * change is collected by finding its table by name, then tagging the record with "t" and "op". A
 * remote change is refused if any float in it is not finite; otherwise "t" picks the table's
 * remove or upsert, and per-book tables first map the record's "doc" hash to a local synced book.
 * Unknown tables, non-objects and records for books not held here are skipped with a count of zero
 * instead of an error. The public wrappers put a StatementCache over a connection and turn
 * database results into app results.
 */
#include "native/sync/changes.hpp"

#include <cmath>
#include <string>

#include "native/ai/synced_rows.hpp"
#include "native/database/db_error.hpp"
#include "native/database/synced_rows.hpp"
#include "native/documents/synced_books.hpp"
#include "native/study/synced_rows.hpp"

namespace zorvane::sync {

using base::Json;
using database::app_result;
using database::Connection;
using database::DbResult;
using database::StatementCache;
using database::SyncedRows;

namespace {

// The synced tables, in the order a book's rows are queued. Each owner keeps the SQL of its
// rows; this list drives collecting, applying, deleting and queueing, so adding a synced table
// is a row here, its owner's SyncedRows and a migration (its outbox triggers).
constexpr const SyncedRows* kSyncedTables[] = {
    &study::kSyncedNotes,     &study::kSyncedSentences, &documents::kSyncedProgress,
    &ai::kSyncedTranslations, &study::kSyncedContexts,  &study::kSyncedBookFolders,
    &study::kSyncedWords,
};

// A linear search over the synced tables, matched by exact name; an unknown name gives nullptr.
const SyncedRows* synced_table(std::string_view name) {
  for (const SyncedRows* table : kSyncedTables) {
    if (table->table == name) return table;
  }
  return nullptr;
}

DbResult<std::optional<std::string>> synced_book(StatementCache& cache,
                                                 const std::optional<std::string>& hash) {
  // A record with no hash names no book, which is not an error.
  if (!hash) return std::optional<std::string>();
  return documents::find_synced_book_id(cache, *hash);
}

DbResult<std::optional<Json>> collect(Connection& conn, std::string_view name,
                                      std::string_view key) {
  const SyncedRows* table = synced_table(name);
  // An unknown table gives no record rather than an error, and so does a row the table's collect
  // no longer finds.
  if (table == nullptr) return std::optional<Json>();
  auto record = ZV_TRY(table->collect(conn, key));
  if (!record) return record;
  (*record)["t"] = std::string(name);
  (*record)["op"] = "upsert";
  return record;
}

// The key of the first number beyond a double's range in the record (the inbox reader reads
// one as an infinity); none when it has none.
const std::string* infinite_member(const Json& v, const std::string* key) {
  // The key of the nearest enclosing member is passed down the recursion; for example
  // {"a":[1,1e999]} reports "a". Integers are never float numbers, so they are never flagged.
  if (v.is_number_float()) return std::isfinite(v.get<double>()) ? nullptr : key;
  if (v.is_array()) {
    for (const Json& e : v) {
      if (const std::string* k = infinite_member(e, key)) return k;
    }
  } else if (v.is_object()) {
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (const std::string* found = infinite_member(it.value(), &it.key())) return found;
    }
  }
  return nullptr;
}

DbResult<std::uint64_t> apply(StatementCache& cache, const Json& c) {
  // A non-object change is skipped with a count of zero.
  if (!c.is_object()) return 0;
  // No column of the app can hold it, so it stands for a value the app cannot read back.
  static const std::string kTop;
  if (const std::string* key = infinite_member(c, &kTop)) {
    return base::err(database::unfit_value(key->c_str()));
  }
  const auto t = database::record_text(c, "t");
  if (!t) return 0;
  const SyncedRows* table = synced_table(*t);
  if (table == nullptr) return 0;
  // Deletes need no book. A table without remove ignores deletes with a count of zero.
  if (database::record_text(c, "op") == std::optional<std::string>("delete")) {
    return table->remove ? table->remove(cache, database::record_value(c, "key")) : 0;
  }
  std::string book;
  // A per-book row needs the local id of the synced book that matches the record's hash; when no
  // such book exists here, the row is dropped with zero.
  if (table->per_book) {
    auto found = ZV_TRY(synced_book(cache, database::record_text(c, "doc")));
    if (!found) return 0;
    book = std::move(*found);
  }
  return table->upsert(cache, c, book);
}

}  // namespace

bool names_its_row_by(const Json& change, std::string_view pointer) {
  // A member matches as whole path segments: "/key" and "/key/0" fall within "/key", but "/keys"
  // does not.
  auto within = [&](std::string_view member) {
    return pointer.starts_with(member) &&
           (pointer.size() == member.size() || pointer[member.size()] == '/');
  };
  // These four members name the row in every table; the identity members after them are specific
  // to each table.
  for (std::string_view member : {"/t", "/op", "/doc", "/key"}) {
    if (within(member)) return true;
  }
  const auto t = database::record_text(change, "t");
  const SyncedRows* table = t ? synced_table(*t) : nullptr;
  if (table == nullptr) return false;
  for (const char* member : table->identity) {
    if (within(member)) return true;
  }
  return false;
}

AppResult<std::optional<Json>> collect_outbox_change(Connection& db, std::string_view table,
                                                     std::string_view key) {
  return app_result(collect(db, table, key));
}

// The key is the outbox entry's data parsed as JSON. Missing or unparsable data gives a null key
// rather than a failure.
Json delete_change(const OutboxEntry& entry) {
  Json key(nullptr);
  if (entry.data) {
    auto parsed = Json::parse(*entry.data, nullptr, false);
    if (!parsed.is_discarded()) key = std::move(parsed);
  }
  // For example, data {"language":"fr","surfaceForm":"vague"} becomes
  // {"t":tbl,"op":"delete","key":{...}}.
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
  return app_result(study::upsert_synced_word(cache, w));
}

AppResult<std::uint64_t> apply_remote_changes(Connection& db, const Json& change) {
  StatementCache cache(db);
  return app_result(apply(cache, change));
}

database::DbResult<std::uint64_t> apply_remote_change_db(StatementCache& cache,
                                                         const Json& change) {
  return apply(cache, change);
}

// Every insert runs in one transaction, so a book's rows are queued for all tables or for none.
AppResult<void> queue_book_for_sync(Connection& db, std::string_view document_id) {
  auto queued = [&]() -> DbResult<void> {
    auto tx = ZV_TRY(database::Transaction::begin(db));
    for (const SyncedRows* table : kSyncedTables) {
      // Tables with no book_keys query have no rows that belong to a book, and they are skipped.
      if (table->book_keys.empty()) continue;
      // The SQL is built from book_keys, which comes from the constant table list and not from
      // callers; ?1 is the document id the query reads, and ?2 is the table name written to the
      // outbox.
      auto st =
          ZV_TRY(db.prepare("INSERT OR REPLACE INTO sync_outbox (tbl, key, op)\n"
                            "SELECT ?2, k.key, 'upsert' FROM (" +
                            std::string(table->book_keys) + ") AS k"));
      st.bind(1, document_id).bind(2, table->table);
      if (auto r = st.run(); !r) {
        // The failing statement's error, unless the rollback itself fails.
        ZV_CHECK(tx.rollback());
        return r;
      }
    }
    // Commit runs only after every table's insert has succeeded.
    return tx.commit();  // a failed COMMIT is rolled back by the guard
  }();
  return app_result(std::move(queued));
}

}  // namespace zorvane::sync
