#include "tests/support/zorvane_cmd.hpp"

#include <utility>

namespace zorvane::test_support {

ZorvaneCmdRunner::ZorvaneCmdRunner(std::map<std::string, std::string> env) : env_(std::move(env)) {
  env_.emplace("XDG_DATA_HOME", (dir_.path() / "data").string());
  env_.emplace("XDG_STATE_HOME", (dir_.path() / "state").string());
}

ProcessResult ZorvaneCmdRunner::run(const std::string& command, const std::string& args) const {
  return run_args({command, args});
}

ProcessResult ZorvaneCmdRunner::run_args(const std::vector<std::string>& args,
                                         const std::string& input) const {
  std::vector<std::string> argv{zorvane_cmd_path()};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_process(argv, env_, input);
}

std::filesystem::path ZorvaneCmdRunner::database_path() const {
  return dir_.path() / "data" / "app.zorvane.reader" / "reader.db";
}

}  // namespace zorvane::test_support
