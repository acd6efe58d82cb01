/*
 * Maps a SQLite failure to the app's Database error, keeping its message.
 */
#include "native/database/db_error.hpp"

namespace zorvane::database {

AppError db_error(const SqliteError& e) { return AppError::database(e.message); }

}  // namespace zorvane::database
