#include "native/database/open.hpp"

#include <cerrno>
#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "base/files.hpp"
#include "native/database/db_error.hpp"
#include "native/database/migrations.hpp"

namespace zorvane::database {

namespace {

// A new file's switch to WAL takes a read lock and then the write lock, and SQLite refuses that
// upgrade at once while another process writes (waiting could deadlock two upgraders), busy
// time-out or not. Apps started side by side on a new data folder meet exactly that: retry it
// for as long as the time-out would have waited.
DbResult<void> use_wal(Connection& db) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
  for (;;) {
    auto done = db.exec("PRAGMA journal_mode = WAL");
    if (done || (done.error().code & 0xff) != SQLITE_BUSY ||
        std::chrono::steady_clock::now() >= give_up) {
      return done;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace

DbResult<Connection> open_database(const std::filesystem::path& path) {
  // SQLite gives its -wal, -shm and -journal files the mode of the database file, so creating
  // that one private keeps them all private.
  if (const std::error_code ec = base::files::create_private_file(path)) {
    return base::err(SqliteError{SQLITE_CANTOPEN, ec.message(), ec.value()});
  }
  auto db = ZV_TRY(Connection::open(path.string()));
  ZV_CHECK(db.busy_timeout(kBusyTimeoutMs));
  ZV_CHECK(use_wal(db));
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
