#pragma once
// Opening reader.db the way the app uses it.
#include <filesystem>

#include "native/database/sqlite.hpp"

namespace zorvane::database {

inline constexpr int kBusyTimeoutMs = 5000;

// Opens (creating when missing) the database at `path` with the default flags, extended result
// codes and a 5000 ms busy time-out, sets journal_mode=WAL and synchronous=NORMAL, then runs
// the migrations. The connection has no mutex of its own: its holder serialises every use.
DbResult<Connection> open_database(const std::filesystem::path& path);

}  // namespace zorvane::database
