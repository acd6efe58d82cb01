#pragma once

namespace zorvane {

// Installs the log, builds the shell and runs it until the application exits.
int run_app(int argc, char** argv);

}  // namespace zorvane
