#pragma once
// The schema of reader.db: six migrations applied in order, counted in user_version.
#include <span>
#include <string_view>

#include "native/database/sqlite.hpp"

namespace zorvane::database {

// The migrations' SQL texts, migration N at index N - 1; each text is one batch.
std::span<const std::string_view> migration_sql();

// Switches foreign keys on (per connection) and applies every migration above the file's
// user_version, each in its own transaction together with its new user_version, logging
// "applied database migration" with its version. A version at or past the last migration is
// left alone. A failure rolls the failed migration back and is returned; earlier ones stay.
DbResult<void> run_migrations(Connection& db);

// The same over a given list (tests use it to stop early or to fail at a chosen step).
DbResult<void> run_migrations(Connection& db, std::span<const std::string_view> migrations);

}  // namespace zorvane::database
