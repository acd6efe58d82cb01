#pragma once
// Opening reader.db the way the app uses it.
#include <filesystem>

#include "native/app_base/error.hpp"
#include "native/database/sqlite.hpp"

namespace zorvane::database {

inline constexpr int kBusyTimeoutMs = 5000;

// Opens (creating when missing, mode 0600) the database at `path` with the default flags,
// extended result codes and a 5000 ms busy time-out, sets journal_mode=WAL and
// synchronous=NORMAL, reads the header and the schema, then runs the migrations. A file that is
// not a readable database fails before anything is written to it. The connection has no mutex of
// its own: its holder serialises every use.
DbResult<Connection> open_database(const std::filesystem::path& path);

// The start-up failure of open_database in words a reader can act on: a damaged file (left as it
// is) and a full disk are named as such; anything else is the plain database error.
AppError open_error(const SqliteError& e, const std::filesystem::path& path);

}  // namespace zorvane::database
