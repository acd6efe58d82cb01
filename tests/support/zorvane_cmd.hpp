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
  ProcessResult run_args(const std::vector<std::string>& args,
                         const std::string& input = {}) const;

  // The folder that holds the data and state folders.
  const std::filesystem::path& dir() const { return dir_.path(); }
  // The app's database file.
  std::filesystem::path database_path() const;

 private:
  TempDir dir_;
  std::map<std::string, std::string> env_;
};

}  // namespace zorvane::test_support
