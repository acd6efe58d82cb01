#pragma once
// Where a database failure leaves the database layer it becomes the app's Database error.
#include <type_traits>
#include <utility>

#include "native/app_base/error.hpp"
#include "native/database/sqlite.hpp"

namespace zorvane::database {

// AppError::database carrying SQLite's own message.
AppError db_error(const SqliteError& e);

// A database result as the app's: a failure becomes the Database error.
template <class T>
AppResult<T> app_result(DbResult<T> r) {
  if (!r) return base::err(db_error(r.error()));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*r);
  }
}

}  // namespace zorvane::database
