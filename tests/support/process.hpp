#pragma once
// Runs a program to its end and collects what it printed (tests of zorvane-cmd).
#include <map>
#include <string>
#include <vector>

namespace zorvane::test_support {

struct ProcessResult {
  int exit_code = -1;  // -1 when killed by a signal
  std::string out;
  std::string err;
};

// `env` entries are set on top of the current environment. Safe to call from several threads
// at once (processes started side by side).
ProcessResult run_process(const std::vector<std::string>& argv,
                          const std::map<std::string, std::string>& env = {},
                          const std::string& input = {});

// The path of zorvane-cmd in the build folder (ZORVANE_CMD, or beside the test binary's parent).
std::string zorvane_cmd_path();

}  // namespace zorvane::test_support
