#pragma once
// Typed reads for feature code: prepare, bind, step and read rows into records (a feature may
// still step a Statement itself for a one-off value).
// A column of the wrong storage type, or an integer that does not fit, makes the row
// unreadable; the first failure is kept and given by finish().
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "native/app_base/error.hpp"
#include "native/database/db_error.hpp"
#include "native/database/sqlite.hpp"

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
  return app_result(db.prepare(sql));
}

// Steps to the end (INSERT, UPDATE, DELETE).
inline AppResult<void> run(Statement& st) { return app_result(st.run()); }

// One step of a walk over rows: a row read, a row that could not be read, or the end.
template <class T>
class RowStep {
 public:
  RowStep() = default;  // the end
  explicit RowStep(DbResult<T> read) {
    if (read) {
      step_.template emplace<1>(std::move(*read));
    } else {
      step_.template emplace<2>(std::move(read).error());
    }
  }

  bool done() const { return step_.index() == 0; }
  bool unreadable() const { return step_.index() == 2; }
  // Only when neither done nor unreadable.
  T& row() { return std::get<1>(step_); }
  // Not at the end: the row, or the Database error of an unreadable one.
  AppResult<T> take() && {
    if (unreadable()) return base::err(db_error(std::get<2>(step_)));
    return std::move(std::get<1>(step_));
  }

 private:
  std::variant<std::monostate, T, SqliteError> step_;
};

// The next step of `st`, its row read by `read` (which answers DbResult<T>). An unreadable
// row is a step of its own, for callers that pass over such rows; a failing step is the error.
template <class T, class F>
AppResult<RowStep<T>> next_row(Statement& st, F&& read) {
  const auto step = ZV_TRY(app_result(st.step()));
  if (step == Step::Done) return RowStep<T>();
  return RowStep<T>(read(static_cast<const Statement&>(st)));
}

// Every row of `st`, each read by `read`; the first unreadable row or failing step ends
// the walk with the database error.
template <class T, class F>
AppResult<std::vector<T>> read_rows(Statement& st, F&& read) {
  std::vector<T> rows;
  for (;;) {
    auto row = ZV_TRY(next_row<T>(st, read));
    if (row.done()) return rows;
    rows.push_back(ZV_TRY(std::move(row).take()));
  }
}

// The first step of `st`; the statement is reset afterwards so it holds no read lock.
template <class T, class F>
AppResult<RowStep<T>> query_first_row(Statement& st, F&& read) {
  auto row = next_row<T>(st, read);
  st.reset();
  return row;
}

// The first row of `st`, or nullopt; an unreadable row is the database error.
template <class T, class F>
AppResult<std::optional<T>> read_first_row(Statement& st, F&& read) {
  auto row = ZV_TRY(query_first_row<T>(st, read));
  if (row.done()) return std::optional<T>();
  return std::optional<T>(ZV_TRY(std::move(row).take()));
}

// Reads of a single column, for the statements that select one value.
DbResult<std::string> text_column(const Statement& row);
DbResult<std::optional<std::int64_t>> optional_i64_column(const Statement& row);

}  // namespace zorvane::database
