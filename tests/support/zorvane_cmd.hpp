#pragma once
// zorvane-cmd as a user runs it: one process per command, with its own temporary data and
// state folders.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"

namespace zorvane::test_support {

class ZorvaneCmdRunner {
 public:
  // `env` entries are set on top of the folders' variables and the current environment.
  explicit ZorvaneCmdRunner(std::map<std::string, std::string> env = {});

  ProcessResult run(const std::string& command, const std::string& args = "{}") const;
  // Any arguments, with `input` on standard input.
  ProcessResult run_args(const std::vector<std::string>& args, const std::string& input = {}) const;

  // Every command line of `commands` in a process of its own, all started at the same moment
  // and run side by side; the results in the order of `commands`.
  std::vector<ProcessResult> run_side_by_side(
      const std::vector<std::vector<std::string>>& commands) const;

  // The folder that holds the data and state folders.
  const std::filesystem::path& dir() const { return dir_.path(); }
  // The app's data folder and its database file.
  std::filesystem::path data_dir() const;
  std::filesystem::path database_path() const;
  // The app's log folder.
  std::filesystem::path log_dir() const;

 private:
  TempDir dir_;
  std::map<std::string, std::string> env_;
};

}  // namespace zorvane::test_support
