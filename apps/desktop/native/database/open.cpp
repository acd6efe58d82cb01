#include "native/database/open.hpp"

#include "native/database/migrations.hpp"

namespace zorvane::database {

DbResult<Connection> open_database(const std::filesystem::path& path) {
  auto db = ZV_TRY(Connection::open(path.string()));
  ZV_CHECK(db.busy_timeout(kBusyTimeoutMs));
  ZV_CHECK(db.exec("PRAGMA journal_mode = WAL"));
  ZV_CHECK(db.exec("PRAGMA synchronous = NORMAL"));
  ZV_CHECK(run_migrations(db));
  return db;
}

}  // namespace zorvane::database
