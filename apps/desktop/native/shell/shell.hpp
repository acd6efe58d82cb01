#pragma once
// The desktop shell: a single-instance GTK application with window "main"
// holding the web view that shows the front end. This header names no GTK type.
#include <functional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "native/app/setup.hpp"
#include "native/app_base/error.hpp"
#include "native/core/app_handle.hpp"
#include "native/shell/bridge.hpp"
#include "native/shell/config.hpp"

namespace zorvane::shell {

struct ShellHandlers {
  // Run once on a thread of its own as soon as this process is the running instance,
  // beside the window's start; a failure stops the program.
  std::function<AppResult<void>(AppHandle&)> setup;
  // Every event of the window.
  std::function<void(AppHandle&, const WindowEvent&)> window_event;
  // The program's own commands.
  CommandHandler commands;
  // Files the desktop hands to the running program, as URLs.
  std::function<void(AppHandle&, const std::vector<std::string>& urls)> opened;
};

struct ShellOptions {
  // WebDriver may drive the window (tests only).
  bool automation = false;
  // The web view offers fake capture devices; honoured only with `automation`.
  bool mock_capture = false;
};

struct ShellExit {
  int code = 0;
  bool restart = false;  // the page asked for a restart
};

// Runs the application until it exits. A second launch hands its command-line
// files (app.command_line()) to the running instance and returns at once.
// An error text when the shell cannot be built (no display).
base::Result<ShellExit, std::string> run_shell(AppHandle& app, const AppConfig& config,
                                               ShellHandlers handlers, ShellOptions options);

}  // namespace zorvane::shell
