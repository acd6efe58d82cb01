#include "native/database/open.hpp"

#include <cerrno>

#include <fmt/format.h>

#include "base/files.hpp"
#include "native/database/db_error.hpp"
#include "native/database/migrations.hpp"

namespace zorvane::database {

DbResult<Connection> open_database(const std::filesystem::path& path) {
  // SQLite gives its -wal, -shm and -journal files the mode of the database file, so creating
  // that one private keeps them all private.
  if (const std::error_code ec = base::files::create_private_file(path)) {
    return base::err(SqliteError{SQLITE_CANTOPEN, ec.message(), ec.value()});
  }
  auto db = ZV_TRY(Connection::open(path.string()));
  ZV_CHECK(db.busy_timeout(kBusyTimeoutMs));
  ZV_CHECK(db.exec("PRAGMA journal_mode = WAL"));
  ZV_CHECK(db.exec("PRAGMA synchronous = NORMAL"));
  // Parses the whole schema: a damaged one fails here, not at the first write. (A full
  // quick_check reads every page: 0.8 s for a 430 MB file from a warm cache, too slow per start.)
  ZV_CHECK(db.exec("SELECT count(*) FROM sqlite_master"));
  ZV_CHECK(run_migrations(db));
  return db;
}

AppError open_error(const SqliteError& e, const std::filesystem::path& path) {
  const int primary = e.code & 0xff;
  if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB) {
    return AppError::database(fmt::format(
        "the library file {} is damaged or is not a Zorvane library, so it cannot be read. It "
        "was left as it is: move it elsewhere to start with an empty library, or put back a "
        "copy from a backup ({})",
        path.string(), e.message));
  }
  const bool no_space = e.system_errno == ENOSPC || e.system_errno == EDQUOT;
  if (primary == SQLITE_FULL ||
      ((primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN) && no_space)) {
    return AppError::database(
        fmt::format("the disk that holds {} is full. Free some space and start Zorvane again ({})",
                    path.string(), e.message));
  }
  return db_error(e);
}

}  // namespace zorvane::database
