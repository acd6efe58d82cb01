#pragma once
// The system keychain as the app sees it: named entries holding UTF-8 text. The
// app's own implementation is the desktop's Secret Service (libsecret); tests
// use MemorySecretStore.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace zorvane::secrets {

// A failure of the keychain layer, with that layer's own description.
struct StoreError {
  enum class Kind : std::uint8_t {
    NoEntry,  // the entry does not exist
    Failed,   // anything else
  };
  Kind kind = Kind::Failed;
  std::string text;
};

// One opened entry. Operations block the calling thread: run them on a runtime worker.
class SecretEntry {
 public:
  virtual ~SecretEntry() = default;
  virtual base::Result<std::string, StoreError> get() = 0;
  // Stores `value`, replacing any earlier one.
  virtual base::Result<void, StoreError> set(std::string_view value) = 0;
  virtual base::Result<void, StoreError> remove() = 0;
};

class SecretStore {
 public:
  virtual ~SecretStore() = default;
  // Opens the entry `name`; the error is the keychain layer's text when the
  // store cannot be reached.
  virtual base::Result<std::unique_ptr<SecretEntry>, std::string> open(std::string_view name) = 0;
};

// Whether reaching the keychain may start a D-Bus session bus where none runs (GLib's
// dbus-launch on an X11 display). The window may: such a bus lasts as long as the
// display. A program that runs one command may not: the bus would outlive it.
enum class SessionBus : std::uint8_t { may_launch, existing_only };

// The text an entry fails to open with under SessionBus::existing_only when no session bus runs.
inline constexpr std::string_view kNoSessionBus = "no Secret Service (no D-Bus session bus runs)";

// The desktop's Secret Service through libsecret: schema "app.zorvane.reader",
// attributes service = "app.zorvane.reader" and account = the entry name. Where no
// Secret Service answers, every entry fails to open; there is no fallback.
std::shared_ptr<SecretStore> secret_service_store(SessionBus bus = SessionBus::may_launch);

}  // namespace zorvane::secrets
