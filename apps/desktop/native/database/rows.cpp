/*
 * Reads typed values from the current row of a Statement, checking each column's SQLite storage
 * type before converting it. A wrong type, or an integer outside the target range, records one
 * SQLITE_MISMATCH error that names the column's index and name; later failures are dropped, and
 * finish() returns that first error. A failed read returns 0, false or empty text, so a caller can
 * read every field and check once. The two single-column helpers wrap this for statements that
 * select one value.
 */
#include "native/database/rows.hpp"

#include <sqlite3.h>

#include <limits>

#include <fmt/format.h>

namespace zorvane::database {
namespace {

// Any other code, SQLITE_NULL included, is reported as "Null".
const char* type_name(int type) {
  switch (type) {
    case SQLITE_INTEGER:
      return "Integer";
    case SQLITE_FLOAT:
      return "Real";
    case SQLITE_TEXT:
      return "Text";
    case SQLITE_BLOB:
      return "Blob";
    default:
      return "Null";
  }
}

}  // namespace

bool RowReader::is_null(int col) const {
  return sqlite3_column_type(row_.handle(), col) == SQLITE_NULL;
}

void RowReader::fail(int col, std::string what) {
  // Keeps the first failure, so the message points at the column that broke the row first.
  if (error_) return;
  const char* name = sqlite3_column_name(row_.handle(), col);
  error_ = SqliteError{SQLITE_MISMATCH,
                       fmt::format("{} at index: {}, name: {}", what, col, name ? name : "?")};
}

bool RowReader::expect(int col, int type) {
  const int actual = sqlite3_column_type(row_.handle(), col);
  // A NULL column fails here too; only the optional_ reads accept NULL, because they test is_null
  // first.
  if (actual == type) return true;
  fail(col, fmt::format("Invalid column type {}", type_name(actual)));
  return false;
}

bool RowReader::expect_number(int col) {
  const int actual = sqlite3_column_type(row_.handle(), col);
  if (actual == SQLITE_INTEGER || actual == SQLITE_FLOAT) return true;
  fail(col, fmt::format("Invalid column type {}", type_name(actual)));
  return false;
}

// Both bounds are inclusive. For example, u32 on -1 records "Integer -1 out of range" and returns
// 0.
std::int64_t RowReader::integer_in(int col, std::int64_t low, std::int64_t high) {
  if (!expect(col, SQLITE_INTEGER)) return 0;
  const std::int64_t v = row_.column_int64(col);
  if (v < low || v > high) {
    fail(col, fmt::format("Integer {} out of range", v));
    return 0;
  }
  return v;
}

std::string RowReader::text(int col) {
  if (!expect(col, SQLITE_TEXT)) return {};
  return row_.column_text(col);
}

std::optional<std::string> RowReader::optional_text(int col) {
  if (is_null(col)) return std::nullopt;
  return text(col);
}

std::uint32_t RowReader::u32(int col) {
  // Any value that passes lies in [0, 4294967295], so the cast cannot wrap it.
  return static_cast<std::uint32_t>(integer_in(col, 0, std::numeric_limits<std::uint32_t>::max()));
}

std::optional<std::uint32_t> RowReader::optional_u32(int col) {
  if (is_null(col)) return std::nullopt;
  return u32(col);
}

std::int32_t RowReader::i32(int col) {
  return static_cast<std::int32_t>(integer_in(col, std::numeric_limits<std::int32_t>::min(),
                                              std::numeric_limits<std::int32_t>::max()));
}

std::int64_t RowReader::i64(int col) {
  if (!expect(col, SQLITE_INTEGER)) return 0;
  return row_.column_int64(col);
}

std::optional<std::int64_t> RowReader::optional_i64(int col) {
  if (is_null(col)) return std::nullopt;
  return i64(col);
}

std::optional<double> RowReader::optional_real(int col) {
  if (is_null(col)) return std::nullopt;
  return real(col);
}

double RowReader::real(int col) {
  // INTEGER passes as well, and column_double converts it, so 3 reads as 3.0.
  if (!expect_number(col)) return 0;
  return row_.column_double(col);
}

bool RowReader::boolean(int col) {
  if (!expect(col, SQLITE_INTEGER)) return false;
  // Any nonzero integer is true, including 2 or -1.
  return row_.column_int64(col) != 0;
}

std::optional<bool> RowReader::optional_boolean(int col) {
  if (is_null(col)) return std::nullopt;
  return boolean(col);
}

// A NULL or non-text column 0 gives the mismatch error instead of "".
DbResult<std::string> text_column(const Statement& row) {
  RowReader r(row);
  std::string value = r.text(0);
  return r.finish(std::move(value));
}

DbResult<std::optional<std::int64_t>> optional_i64_column(const Statement& row) {
  RowReader r(row);
  auto value = r.optional_i64(0);
  return r.finish(std::move(value));
}

}  // namespace zorvane::database
