#pragma once
// How the rows of one synced table travel between devices. The feature that owns the table
// fills in its SyncedRows (its SQL stays with it); sync's table of synced tables lists them
// and drives collecting, applying, deleting and queueing. The caller holds the database lock.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/json_strict.hpp"
#include "native/database/sqlite.hpp"
#include "native/database/statement_cache.hpp"

namespace zorvane::database {

struct SyncedRows {
  std::string_view table;  // "t" of its records and tbl of its outbox entries
  // The record of the row an outbox key names, without "t" and "op"; nothing when the row
  // (or what it needs, such as its book) is gone.
  DbResult<std::optional<base::Json>> (*collect)(Connection& db, std::string_view key);
  bool per_book;  // its records name a book ("doc") that must be synced here
  // Writes an incoming upsert by the table's conflict rule, given the local id of its synced
  // book (empty for rows of no book); the rows it changed.
  DbResult<std::uint64_t> (*upsert)(StatementCache& cache, const base::Json& change,
                                    const std::string& book);
  // An incoming delete, given the object under its "key"; none: the table sends no deletes.
  DbResult<std::uint64_t> (*remove)(StatementCache& cache, const base::Json& key);
  // The keys of one book's rows (?1 = the book's id) in a column named key; none: not queued.
  std::string_view book_keys;
  // The members of an upsert record that name its row (JSON pointers within the record),
  // beside "doc". A record read with one of them repaired could name another row.
  std::span<const char* const> identity;
};

// ---- outgoing records -------------------------------------------------------------------

// How a column of a collect statement becomes a key of the outgoing record.
enum class RecordColumn : std::uint8_t { Text, OptText, Int, OptInt, Decimal };

struct RecordField {
  const char* key;
  RecordColumn column;
};

// The first row of `sql` (?1 = key) as a record, a key per column in the order of `fields`;
// nothing when there is no row. Columns of another storage type are an error; a decimal that
// is not finite is written as null.
DbResult<std::optional<base::Json>> collect_record(Connection& db, std::string_view sql,
                                                   std::span<const RecordField> fields,
                                                   std::string_view key);

// ---- incoming values --------------------------------------------------------------------
// A value of an incoming record as an SQL parameter: a text key's string, a JSON integer that
// fits 64 bits, any JSON number as a decimal; anything else, or no such key, is none (NULL).

std::optional<std::string> record_text(const base::Json& record, const char* key);
std::optional<std::int64_t> record_integer(const base::Json& record, const char* key);
std::optional<double> record_decimal(const base::Json& record, const char* key);
// The value under `key`, or null.
const base::Json& record_value(const base::Json& record, const char* key);

// Values SQLite would store but the app's own readers cannot read back (an id that is not text,
// a page past what a reader takes) would break every list of their rows for good. Such a record
// is refused with a column-rule error, so the pass skips it as one that breaks a column rule.
SqliteError unfit_value(const char* key);
// The text under `key`; anything else is refused (a text primary key would take NULL).
DbResult<std::string> record_id(const base::Json& record, const char* key);
// A JSON integer within [low, high]; none when the value is no integer (the column's own rule
// decides on NULL); an integer outside the range is refused.
DbResult<std::optional<std::int64_t>> record_integer_within(const base::Json& record,
                                                            const char* key, std::int64_t low,
                                                            std::int64_t high);
// Pages are read back as unsigned 32-bit numbers.
inline DbResult<std::optional<std::int64_t>> record_page(const base::Json& record,
                                                         const char* key) {
  return record_integer_within(record, key, 0, 4'294'967'295);
}

// The rows the last statement changed.
inline DbResult<std::uint64_t> run_counted(Connection& db, Statement& st) {
  ZV_CHECK(st.run());
  return static_cast<std::uint64_t>(db.changes());
}

// Writes of tables that carry outbox triggers: a plain UPDATE and, when it changed no row, an
// INSERT that leaves an existing row alone. An upsert's update branch would break on the
// trigger's INSERT OR REPLACE once the row's entry exists.
DbResult<std::uint64_t> update_or_insert(Connection& db, Statement& update, Statement& insert);

// The same where both statements take one set of parameters, bound by `bind`.
template <class Bind>
DbResult<std::uint64_t> update_or_insert(StatementCache& cache, std::string_view update_sql,
                                         std::string_view insert_sql, Bind bind) {
  auto& update = *ZV_TRY(cache.get(update_sql));
  auto& insert = *ZV_TRY(cache.get(insert_sql));
  bind(update);
  bind(insert);
  return update_or_insert(cache.connection(), update, insert);
}

}  // namespace zorvane::database
