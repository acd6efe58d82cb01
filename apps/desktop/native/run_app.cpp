#include "native/run_app.hpp"

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "native/app_handle.hpp"
#include "base/log.hpp"
#include "native/setup.hpp"

namespace zorvane {

// Without a window shell the program sets up, logs and ends.
int run_app(int argc, char** argv) {
  // A closed standard output must not kill the program through a log write.
  std::signal(SIGPIPE, SIG_IGN);
  base::log::install_from_environment();
  AppHandle app(std::vector<std::string>(argv + 1, argv + argc));
  if (auto setup = app_setup(app); !setup) {
    std::fprintf(stderr, "Failed to setup app: %s\n", app_error_message(setup.error()).c_str());
    return 1;
  }
  return 0;
}

}  // namespace zorvane
