/*
 * Builds the shared state by moving each argument into its field, and lends the database
 * connection out under its lock, where a poisoned lock becomes an internal error instead of a
 * guard.
 */
#include "native/core/state.hpp"

namespace zorvane {

AppState::AppState(std::filesystem::path library, base::http::ClientHandle client,
                   database::Connection connection, std::vector<std::string> pending,
                   std::shared_ptr<secrets::SecretStore> secret_store)
    : library_dir(std::move(library)),
      http_client(std::move(client)),
      db(std::move(connection)),
      pending_files(std::move(pending)),
      secrets(std::move(secret_store)) {}

AppResult<base::Guarded<database::Connection>::Guard> lock_db(AppState& state) {
  auto guard = state.db.lock();
  if (!guard) return base::err(AppError::internal(std::string(kDatabaseLockPoisoned)));
  return std::move(*guard);
}

}  // namespace zorvane
