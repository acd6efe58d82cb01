#include "native/shell/gtk/run_app.hpp"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "base/log.hpp"
#include "native/app/log_defaults.hpp"
#include "native/app/setup.hpp"
#include "native/commands/dispatcher.hpp"
#include "native/core/app_handle.hpp"
#include "native/documents/opened_files.hpp"
#include "native/secrets/secret_store.hpp"
#include "native/shell/config.hpp"
#include "native/shell/painting.hpp"
#include "native/shell/shell.hpp"
#include "native/shell/updater/updater.hpp"

namespace zorvane {

int run_app(int argc, char** argv, shell::CommandHandler commands,
            std::function<void(shell::AppConfig&)> change_config) {
  // A closed standard output must not kill the program through a log write.
  std::signal(SIGPIPE, SIG_IGN);
  // Before any thread starts (setenv) and before WebKit starts its web process.
  shell::choose_painting();
  base::log::install_from_environment(kDefaultLogFilter);
  // Named now: after an update the same path holds the new program, while
  // /proc/self/exe would still name the old one.
  const auto installation = shell::updater::running_installation();

  shell::ShellOptions options;
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    if (argv[i] == kAutomationFlag) {
      options.automation = true;
    } else if (argv[i] == kMockCaptureFlag) {
      options.mock_capture = true;
    } else {
      args.emplace_back(argv[i]);
    }
  }

  shell::AppConfig config = shell::build_context_on_thread(shell::embedded_asset_table());
  if (change_config) change_config(config);

  if (!commands) {
    commands = [](AppHandle& app, base::ipc::IpcCall&& call) {
      return commands::dispatch_command(app, std::move(call));
    };
  }
  shell::ShellHandlers handlers{
      .setup = [](AppHandle& app) { return app_setup(app, secrets::secret_service_store()); },
      .window_event = [](AppHandle& app, const WindowEvent& e) { wake_sync_on_event(app, e); },
      .commands = std::move(commands),
      .opened = [](AppHandle& app,
                   const std::vector<std::string>& urls) { handle_opened_files(app, urls); },
  };

  shell::ShellExit exit;
  {
    AppHandle app(std::move(args));
    auto ran = shell::run_shell(app, config, std::move(handlers), options);
    if (!ran) {
      ZV_ERROR("zorvane_lib", "error while building the reader",
               {base::log::plain("error", ran.error())});
      std::fprintf(stderr, "error while building the reader: %s\n", ran.error().c_str());
      return 1;
    }
    exit = *ran;
    app.shutdown();
  }
  if (exit.restart) {
    // A fresh process in place of this one, without the files of the first start.
    shell::updater::restart_program(installation.folder.empty() ? "/proc/self/exe"
                                                                : installation.program_path());
    return 1;
  }
  return exit.code;
}

}  // namespace zorvane
