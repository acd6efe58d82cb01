#pragma once
#include <functional>
#include <string_view>

#include "native/shell/bridge.hpp"
#include "native/shell/config.hpp"

namespace zorvane {

// Lets WebDriver drive the window; tests only.
inline constexpr std::string_view kAutomationFlag = "--automation";
// With the automation flag: fake microphone and camera in the web view; tests only.
inline constexpr std::string_view kMockCaptureFlag = "--mock-capture";

// Installs the log, builds the shell and runs it until the application exits.
// `commands` routes the program's own commands (the dispatcher when empty);
// `change_config`, when given, changes the built configuration (test programs only).
int run_app(int argc, char** argv, shell::CommandHandler commands = {},
            std::function<void(shell::AppConfig&)> change_config = {});

}  // namespace zorvane
