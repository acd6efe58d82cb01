#pragma once
// The one application state, created by setup and borrowed by every command.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ai-core/call_limits.hpp"
#include "base/closable_queue.hpp"
#include "base/guarded.hpp"
#include "base/http.hpp"
#include "native/app_base/error.hpp"
#include "native/core/notify.hpp"
#include "native/database/sqlite.hpp"
#include "native/secrets/secret_store.hpp"

namespace zorvane {

// The tutor's registration: the running session's number and the sending end of its queue
// of texts from live_tutor_send (releasing it closes the queue and the session ends), the
// session counter, and how far live_tutor_stop has reached.
struct LiveSession {
  std::uint64_t number = 0;
  std::unique_ptr<base::ClosingSender<std::string>> sender;  // empty when no session is registered
  std::uint64_t last_number = 0;                             // the last number handed out
  std::uint64_t stopped_through = 0;     // sessions numbered up to here were stopped
  std::uint64_t registered_through = 0;  // the highest number that has registered

  // Ends the registered session and every one still starting. Releasing the sender that
  // comes back closes the registered session's queue.
  std::unique_ptr<base::ClosingSender<std::string>> stop_all() {
    stopped_through = last_number;
    number = 0;
    return std::move(sender);
  }
};

struct CachedToken {
  std::string token;
  std::chrono::system_clock::time_point expires_at;
};

struct SessionTokens {
  std::optional<CachedToken> guest;
  std::optional<CachedToken> account;
};

// How renewals of the session take turns with the device's other processes (account).
struct SessionTurns {
  // The longest wait for a turn; nullopt: the account's own bound. Tests shorten it.
  std::optional<std::chrono::milliseconds> wait;
  // Whether the log has said that turns cannot be taken here: said once.
  std::atomic<bool> unavailable_told{false};
  // When a renewal here last waited its whole wait in vain (steady clock, nanoseconds since its
  // epoch); cleared by the next turn taken. Renewals queued behind that one wait only briefly.
  std::atomic<std::int64_t> missed_at{kNoMiss};
  static constexpr std::int64_t kNoMiss = INT64_MIN;
};

// A running download's cancel handle.
using CancelHandle = std::shared_ptr<base::http::CancelToken>;

struct AppState {
  AppState(std::filesystem::path library, base::http::ClientHandle client,
           database::Connection connection, std::vector<std::string> pending,
           std::shared_ptr<secrets::SecretStore> secret_store);

  const std::filesystem::path library_dir;
  const base::http::ClientHandle http_client;
  base::Guarded<database::Connection> db;
  base::Guarded<std::vector<std::string>> pending_files;
  base::Guarded<SessionTokens> session_tokens;  // the account lock
  SessionTurns session_turns;
  base::Guarded<std::map<std::string, CancelHandle>> downloads;
  std::mutex sync_lock;  // held for a whole sync pass
  Notify sync_wakeup;
  base::Guarded<LiveSession> live_session;
  std::atomic<bool> update_required{false};
  // What every AI request may take in silence, in all and in bytes; tests shrink them.
  ai_core::CallLimits ai_limits;
  // The keychain, chosen by whoever builds the app: the desktop's Secret Service for the
  // programs, a MemorySecretStore for tests.
  std::shared_ptr<secrets::SecretStore> secrets;
};

// Locks the database; a poisoned lock is the internal error "database lock poisoned".
AppResult<base::Guarded<database::Connection>::Guard> lock_db(AppState& state);

inline constexpr std::string_view kDatabaseLockPoisoned = "database lock poisoned";
inline constexpr std::string_view kLockPoisoned = "lock poisoned";

}  // namespace zorvane
