#pragma once
// Row reading for the study records: an unreadable row is a database error.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "native/database/db_error.hpp"
#include "native/database/row_reader.hpp"
#include "native/database/sqlite.hpp"
#include "native/error.hpp"

namespace zorvane::library {

using database::RowReader;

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
