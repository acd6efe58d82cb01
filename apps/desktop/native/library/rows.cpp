/*
 * Typed column readers for RowReader that check each column's SQLite storage class before reading
 * it. The first mismatch is kept as an SQLITE_MISMATCH error naming the column's index and name.
 * After a failure, reads still return defaults (an empty string or 0), so a caller can read every
 * column and check once.
 */
#include "native/library/rows.hpp"

#include <sqlite3.h>

#include <fmt/format.h>

namespace zorvane::library {
namespace {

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
      // Any other code, including SQLITE_NULL, is reported as "Null".
      return "Null";
  }
}

}  // namespace

void RowReader::fail(int col, std::string what) {
  if (error_) return;
  // The column name can come back null, in which case "?" is printed.
  const char* name = sqlite3_column_name(row_.handle(), col);
  error_ = database::SqliteError{
      SQLITE_MISMATCH, fmt::format("{} at index: {}, name: {}", what, col, name ? name : "?")};
}

std::string RowReader::text(int col) {
  const int type = sqlite3_column_type(row_.handle(), col);
  // There is no conversion: an INTEGER or REAL column is refused rather than read as text.
  if (type != SQLITE_TEXT) {
    fail(col, fmt::format("Invalid column type {}", type_name(type)));
    return {};
  }
  return row_.column_text(col);
}

std::optional<std::string> RowReader::optional_text(int col) {
  // NULL reads as absent; any other type still goes through text's check.
  if (sqlite3_column_type(row_.handle(), col) == SQLITE_NULL) return std::nullopt;
  return text(col);
}

std::uint32_t RowReader::u32(int col) {
  const int type = sqlite3_column_type(row_.handle(), col);
  if (type != SQLITE_INTEGER) {
    fail(col, fmt::format("Invalid column type {}", type_name(type)));
    return 0;
  }
  const std::int64_t v = row_.column_int64(col);
  // For example, -1 or 4294967296 fail with "out of range" instead of wrapping.
  if (v < 0 || v > static_cast<std::int64_t>(UINT32_MAX)) {
    fail(col, fmt::format("Integer {} out of range", v));
    return 0;
  }
  return static_cast<std::uint32_t>(v);
}

std::optional<std::uint32_t> RowReader::optional_u32(int col) {
  // NULL reads as absent; any other value still goes through u32's type and range checks.
  if (sqlite3_column_type(row_.handle(), col) == SQLITE_NULL) return std::nullopt;
  return u32(col);
}

}  // namespace zorvane::library
