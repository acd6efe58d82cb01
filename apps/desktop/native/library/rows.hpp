#pragma once
// Typed column reads for the study records: a column of the wrong type, or a page that does
// not fit an unsigned 32-bit integer, makes the row unreadable (a database error).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "native/database/db_error.hpp"
#include "native/database/sqlite.hpp"
#include "native/error.hpp"

namespace zorvane::library {

class RowReader {
 public:
  explicit RowReader(const database::Statement& row) : row_(row) {}

  std::string text(int col);
  std::optional<std::string> optional_text(int col);
  std::uint32_t u32(int col);
  std::optional<std::uint32_t> optional_u32(int col);

  // The value when every read succeeded, else the first failure.
  template <class T>
  database::DbResult<T> finish(T value) {
    if (error_) return base::err(std::move(*error_));
    return value;
  }

 private:
  void fail(int col, std::string what);
  const database::Statement& row_;
  std::optional<database::SqliteError> error_;
};

// Every row of `st`, each read by `read` (which answers DbResult<T>); the first unreadable
// row or failing step ends the walk with the database error.
template <class T, class F>
AppResult<std::vector<T>> read_rows(database::Statement& st, F&& read) {
  std::vector<T> rows;
  for (;;) {
    auto step = st.step();
    if (!step) return base::err(database::db_error(step.error()));
    if (*step == database::Step::Done) return rows;
    auto row = read(st);
    if (!row) return base::err(database::db_error(row.error()));
    rows.push_back(std::move(*row));
  }
}

// The first row of `st`, or nullopt; the statement is reset afterwards.
template <class T, class F>
AppResult<std::optional<T>> read_first_row(database::Statement& st, F&& read) {
  auto step = st.step();
  if (!step) return base::err(database::db_error(step.error()));
  if (*step == database::Step::Done) return std::optional<T>();
  auto row = read(st);
  st.reset();
  if (!row) return base::err(database::db_error(row.error()));
  return std::optional<T>(std::move(*row));
}

// Shorthands for a statement on a locked connection.
inline AppResult<database::Statement> prepare(database::Connection& db, std::string_view sql) {
  auto st = db.prepare(sql);
  if (!st) return base::err(database::db_error(st.error()));
  return std::move(*st);
}
inline AppResult<void> run(database::Statement& st) {
  auto r = st.run();
  if (!r) return base::err(database::db_error(r.error()));
  return {};
}

}  // namespace zorvane::library
