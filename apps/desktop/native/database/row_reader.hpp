#pragma once
// Typed reads of one result row: a column of the wrong storage type, or an integer that
// does not fit, makes the row unreadable. The first failure is kept and given by finish().
#include <cstdint>
#include <optional>
#include <string>

#include "native/database/sqlite.hpp"

namespace zorvane::database {

class RowReader {
 public:
  explicit RowReader(const Statement& row) : row_(row) {}

  std::string text(int col);
  std::optional<std::string> optional_text(int col);
  std::uint32_t u32(int col);
  std::optional<std::uint32_t> optional_u32(int col);
  std::int64_t i64(int col);
  std::optional<std::int64_t> optional_i64(int col);
  // REAL, or INTEGER read as the same value.
  std::optional<double> optional_real(int col);
  bool boolean(int col);
  std::optional<bool> optional_boolean(int col);

  // The value when every read succeeded, else the first failure.
  template <class T>
  DbResult<T> finish(T value) {
    if (error_) return base::err(std::move(*error_));
    return value;
  }

 private:
  bool is_null(int col) const;
  bool expect(int col, int type);
  void fail(int col, std::string what);
  const Statement& row_;
  std::optional<SqliteError> error_;
};

}  // namespace zorvane::database
