#pragma once
// Where a database failure leaves the database layer it becomes the app's Database error.
#include "native/database/sqlite.hpp"
#include "native/app_base/error.hpp"

namespace zorvane::database {

// AppError::database carrying SQLite's own message.
AppError db_error(const SqliteError& e);

}  // namespace zorvane::database
