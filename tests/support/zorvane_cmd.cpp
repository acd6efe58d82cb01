/*
 * Runs zorvane-cmd as a child process whose environment points its data and state folders into a
 * temporary folder, and gives the app's paths inside that folder. The constructor fills the
 * environment map; every run goes through run_args, which puts the program's path first.
 */
#include "tests/support/zorvane_cmd.hpp"

#include <latch>
#include <thread>
#include <utility>

namespace zorvane::test_support {

ZorvaneCmdRunner::ZorvaneCmdRunner(std::map<std::string, std::string> env) : env_(std::move(env)) {
  // emplace keeps an existing key, so a caller's own XDG_DATA_HOME or XDG_STATE_HOME in `env` wins
  // over the temporary folder.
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

std::vector<ProcessResult> ZorvaneCmdRunner::run_side_by_side(
    const std::vector<std::vector<std::string>>& commands) const {
  std::vector<ProcessResult> results(commands.size());
  std::latch ready(static_cast<std::ptrdiff_t>(commands.size()));
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < commands.size(); ++i) {
    threads.emplace_back([&, i] {
      // Each thread waits here until all threads have arrived, so no process starts before the
      // last thread exists.
      ready.arrive_and_wait();
      // Each thread writes only its own slot, so the results need no lock.
      results[i] = run_args(commands[i]);
    });
  }
  for (auto& t : threads) t.join();
  return results;
}

std::filesystem::path ZorvaneCmdRunner::data_dir() const {
  // Matches the process's data folder only while XDG_DATA_HOME is the one set in the constructor.
  return dir_.path() / "data" / "app.zorvane.reader";
}

std::filesystem::path ZorvaneCmdRunner::database_path() const { return data_dir() / "reader.db"; }

std::filesystem::path ZorvaneCmdRunner::log_dir() const {
  return dir_.path() / "state" / "app.zorvane.reader" / "logs";
}

}  // namespace zorvane::test_support
