#pragma once
// The one way feature code reads the database: prepare, bind, step and read typed rows.
// A column of the wrong storage type, or an integer that does not fit, makes the row
// unreadable; the first failure is kept and given by finish().
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "native/database/db_error.hpp"
#include "native/database/sqlite.hpp"
#include "native/app_base/error.hpp"

namespace zorvane::database {

class RowReader {
 public:
  explicit RowReader(const Statement& row) : row_(row) {}

  std::string text(int col);
  std::optional<std::string> optional_text(int col);
  std::uint32_t u32(int col);
  std::optional<std::uint32_t> optional_u32(int col);
  std::int32_t i32(int col);
  std::int64_t i64(int col);
  std::optional<std::int64_t> optional_i64(int col);
  // An integer or a real column, as a double.
  double real(int col);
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
  bool expect_number(int col);
  // The integer when it lies in [low, high]; else 0 and the row fails.
  std::int64_t integer_in(int col, std::int64_t low, std::int64_t high);
  void fail(int col, std::string what);
  const Statement& row_;
  std::optional<SqliteError> error_;
};

// A statement on a locked connection; a failure is the app's Database error.
inline AppResult<Statement> prepare(Connection& db, std::string_view sql) {
  auto st = db.prepare(sql);
  if (!st) return base::err(db_error(st.error()));
  return std::move(*st);
}

// Steps to the end (INSERT, UPDATE, DELETE).
inline AppResult<void> run(Statement& st) {
  auto r = st.run();
  if (!r) return base::err(db_error(r.error()));
  return {};
}

// The next row of `st` read by `read` (which answers DbResult<T>), or nullopt at the end.
// An unreadable row is kept apart as the inner error, for callers that pass over such rows;
// a failing step is the outer one.
template <class T, class F>
AppResult<std::optional<DbResult<T>>> next_row(Statement& st, F&& read) {
  auto step = st.step();
  if (!step) return base::err(db_error(step.error()));
  if (*step == Step::Done) return std::optional<DbResult<T>>();
  return std::optional<DbResult<T>>(read(static_cast<const Statement&>(st)));
}

// Every row of `st`, each read by `read`; the first unreadable row or failing step ends
// the walk with the database error.
template <class T, class F>
AppResult<std::vector<T>> read_rows(Statement& st, F&& read) {
  std::vector<T> rows;
  for (;;) {
    auto row = ZV_TRY(next_row<T>(st, read));
    if (!row) return rows;
    if (!*row) return base::err(db_error(row->error()));
    rows.push_back(std::move(**row));
  }
}

// The first row of `st`, or nullopt; the statement is reset afterwards so it holds no
// read lock. An unreadable row is kept apart as the inner error.
template <class T, class F>
AppResult<std::optional<DbResult<T>>> query_first_row(Statement& st, F&& read) {
  auto row = next_row<T>(st, read);
  st.reset();
  return row;
}

// The first row of `st`, or nullopt; an unreadable row is the database error.
template <class T, class F>
AppResult<std::optional<T>> read_first_row(Statement& st, F&& read) {
  auto row = ZV_TRY(query_first_row<T>(st, read));
  if (!row) return std::optional<T>();
  if (!*row) return base::err(db_error(row->error()));
  return std::optional<T>(std::move(**row));
}

// Reads of a single column, for the statements that select one value.
DbResult<std::string> text_column(const Statement& row);
DbResult<std::optional<std::int64_t>> optional_i64_column(const Statement& row);

}  // namespace zorvane::database
