#include "native/core/state.hpp"

namespace zorvane {

bool ControlQueue::push(std::string text) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    items_.push_back(std::move(text));
  }
  cv_.notify_one();
  return true;
}

std::optional<std::string> ControlQueue::pop() {
  std::unique_lock lock(mutex_);
  cv_.wait(lock, [&] { return closed_ || !items_.empty(); });
  if (items_.empty()) return std::nullopt;
  std::string text = std::move(items_.front());
  items_.pop_front();
  return text;
}

void ControlQueue::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  cv_.notify_all();
}

bool ControlQueue::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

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
