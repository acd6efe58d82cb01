#pragma once
// Start-up of the core: everything between the log and the first command.
#include <cstddef>
#include <filesystem>
#include <memory>

#include "native/app_base/error.hpp"
#include "native/core/app_handle.hpp"
#include "native/secrets/secret_store.hpp"

namespace zorvane {

struct SetupOptions {
  // The task that syncs every few seconds while the app runs. A shell that runs commands
  // one by one leaves it out: its passes read the keychain (the account's session) and
  // reach the server whatever the command.
  bool background_sync = true;
};

// Log file, data folder, database, HTTP client, relinking, command-line files,
// state registration, background sync. Runs once, off the UI thread in the window.
AppResult<void> app_setup(AppHandle& app, std::shared_ptr<secrets::SecretStore> secret_store,
                          SetupOptions options = {});

// The command-line arguments that name PDF files, in order.
std::vector<std::string> command_line_files(const std::vector<std::string>& args);

struct WindowEvent {
  enum class Kind { Focused, Resized, Moved, CloseRequested, Destroyed, Other };
  Kind kind = Kind::Other;
  bool focused = false;  // for Focused
};

// Gaining focus wakes the background sync task; every other event is ignored.
void wake_sync_on_event(AppHandle& app, const WindowEvent& event);

}  // namespace zorvane
