/*
 * Implements the in-memory store. The store and every entry it opens share one Shared block (map,
 * failure switches, open count) guarded by one mutex, so an entry keeps working after the store
 * that opened it is gone. Each operation checks its failure switch under the lock before touching
 * the map.
 */
#include "native/secrets/memory_store.hpp"

namespace zorvane::secrets {

class MemorySecretStore::Entry final : public SecretEntry {
 public:
  Entry(std::shared_ptr<Shared> shared, std::string name)
      : shared_(std::move(shared)), name_(std::move(name)) {}

  // The failure switch is checked before the lookup, so a scripted read failure hides even a
  // missing entry.
  base::Result<std::string, StoreError> get() override {
    std::lock_guard lock(shared_->mutex);
    if (auto f = failure(Op::Read)) return base::err(StoreError{StoreError::Kind::Failed, *f});
    auto it = shared_->entries.find(name_);
    if (it == shared_->entries.end()) return base::err(no_entry());
    return it->second;
  }

  base::Result<void, StoreError> set(std::string_view value) override {
    std::lock_guard lock(shared_->mutex);
    if (auto f = failure(Op::Write)) return base::err(StoreError{StoreError::Kind::Failed, *f});
    shared_->entries.insert_or_assign(name_, std::string(value));
    return {};
  }

  base::Result<void, StoreError> remove() override {
    std::lock_guard lock(shared_->mutex);
    if (auto f = failure(Op::Delete)) return base::err(StoreError{StoreError::Kind::Failed, *f});
    // erase counts removed keys; 0 means there was no such entry, which is reported as NoEntry.
    if (shared_->entries.erase(name_) == 0) return base::err(no_entry());
    return {};
  }

 private:
  static StoreError no_entry() {
    return StoreError{StoreError::Kind::NoEntry, "no matching entry"};
  }
  // Indexes the four-slot array by the Op value; callers hold the mutex while they read the
  // returned reference.
  const std::optional<std::string>& failure(Op op) const {
    return shared_->failures[static_cast<std::size_t>(op)];
  }

  std::shared_ptr<Shared> shared_;
  std::string name_;
};

MemorySecretStore::MemorySecretStore() : shared_(std::make_shared<Shared>()) {}

base::Result<std::unique_ptr<SecretEntry>, std::string> MemorySecretStore::open(
    std::string_view name) {
  std::lock_guard lock(shared_->mutex);
  // Counted before the failure check, so failed opens are counted too.
  ++shared_->opens;
  if (const auto& f = shared_->failures[static_cast<std::size_t>(Op::Open)]) return base::err(*f);
  // The entry keeps its own copy of the name, because the view is not kept past this call.
  return std::unique_ptr<SecretEntry>(std::make_unique<Entry>(shared_, std::string(name)));
}

void MemorySecretStore::fail(Op op, std::optional<std::string> text) {
  std::lock_guard lock(shared_->mutex);
  shared_->failures[static_cast<std::size_t>(op)] = std::move(text);
}

std::optional<std::string> MemorySecretStore::value(std::string_view name) const {
  std::lock_guard lock(shared_->mutex);
  auto it = shared_->entries.find(name);
  if (it == shared_->entries.end()) return std::nullopt;
  return it->second;
}

void MemorySecretStore::put(std::string name, std::string value) {
  std::lock_guard lock(shared_->mutex);
  shared_->entries.insert_or_assign(std::move(name), std::move(value));
}

std::size_t MemorySecretStore::size() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->entries.size();
}

std::size_t MemorySecretStore::opens() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->opens;
}

}  // namespace zorvane::secrets
