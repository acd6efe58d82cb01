/*
 * Turns one SQL row into an outgoing JSON record, and checks the values of incoming records before
 * they are bound as parameters. collect_record prepares the query, binds the key as ?1 and maps
 * each column to a record member by its RecordColumn. The record_* readers defer to the base JSON
 * helpers, and unfit_value reports a refused value as a CHECK constraint failure. update_or_insert
 * runs the INSERT only when the UPDATE changed no row.
 */
#include "native/database/synced_rows.hpp"

#include <cmath>

#include "base/json_values.hpp"
#include "native/database/rows.hpp"

namespace zorvane::database {

using base::Json;

namespace {

Json decimal(const std::optional<double>& v) {
  // JSON has no form for NaN or infinity, so these become null, the same as a missing value.
  return v && std::isfinite(*v) ? Json(*v) : Json(nullptr);
}

}  // namespace

DbResult<std::optional<Json>> collect_record(Connection& db, std::string_view sql,
                                             std::span<const RecordField> fields,
                                             std::string_view key) {
  auto st = ZV_TRY(db.prepare(sql));
  st.bind(1, key);
  // query_one wraps the lambda's own DbResult in an optional, so a found row still has to be
  // unwrapped below.
  auto row = ZV_TRY(st.query_one([&](Statement& s) {
    RowReader r(s);
    Json o = Json::object();
    for (int i = 0; i < static_cast<int>(fields.size()); ++i) {
      const RecordField& f = fields[static_cast<std::size_t>(i)];
      switch (f.column) {
        case RecordColumn::Text:
          o[f.key] = r.text(i);
          break;
        case RecordColumn::OptText:
          o[f.key] = base::optional_to_json<Json>(r.optional_text(i));
          break;
        case RecordColumn::Int:
          o[f.key] = r.i64(i);
          break;
        case RecordColumn::OptInt:
          o[f.key] = base::optional_to_json<Json>(r.optional_i64(i));
          break;
        case RecordColumn::Decimal:
          o[f.key] = decimal(r.optional_real(i));
          break;
      }
    }
    // finish gives o, or the reader's error when a column had another storage type.
    return r.finish(std::move(o));
  }));
  if (!row) return std::optional<Json>();
  // A row whose column read failed returns that error here, not an empty record.
  return std::optional<Json>(ZV_TRY(std::move(*row)));
}

std::optional<std::string> record_text(const Json& record, const char* key) {
  return base::json_string_member(record, key);
}

std::optional<std::int64_t> record_integer(const Json& record, const char* key) {
  return base::json_integer_member(record, key);
}

std::optional<double> record_decimal(const Json& record, const char* key) {
  return base::json_number_member(record, key);
}

const Json& record_value(const Json& record, const char* key) {
  return base::json_member_or_null(record, key);
}

SqliteError unfit_value(const char* key) {
  return SqliteError{SQLITE_CONSTRAINT_CHECK,
                     std::string("a value this app cannot read back: ") + key};
}

DbResult<std::string> record_id(const Json& record, const char* key) {
  auto id = record_text(record, key);
  if (!id) return base::err(unfit_value(key));
  return std::move(*id);
}

DbResult<std::optional<std::int64_t>> record_integer_within(const Json& record, const char* key,
                                                            std::int64_t low, std::int64_t high) {
  const Json& v = record_value(record, key);
  // A float such as 3.5, a string, or an absent key gives none, which leaves the decision on NULL
  // to the column's own rule.
  if (!v.is_number_integer()) return std::optional<std::int64_t>();
  // Compared unsigned first: one past the signed range must not wrap into it.
  if (v.is_number_unsigned() &&
      (high < 0 || v.get<std::uint64_t>() > static_cast<std::uint64_t>(high))) {
    return base::err(unfit_value(key));
  }
  // From here on the value is known to fit in int64, so the signed comparison is exact.
  const auto n = v.get<std::int64_t>();
  if (n < low || n > high) return base::err(unfit_value(key));
  return std::optional<std::int64_t>(n);
}

DbResult<std::uint64_t> update_or_insert(Connection& db, Statement& update, Statement& insert) {
  ZV_CHECK(update.run());
  // changes() describes the most recent statement, so it must be read right after the UPDATE. Any
  // count above 0 means the row existed, and the INSERT is skipped.
  if (db.changes() > 0) return static_cast<std::uint64_t>(db.changes());
  return run_counted(db, insert);
}

}  // namespace zorvane::database
