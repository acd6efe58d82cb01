#pragma once
// The outside reference of the streaming benchmarks: `curl -N` POSTing to a fake server
// whose first event carries the nanosecond time of its writing after `marker`.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

extern char** environ;

namespace zorvane::bench {

inline std::int64_t steady_now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Nanoseconds from the fake's stamp to the moment curl's output showed it; -1 when curl
// could not run or printed no stamp.
inline std::int64_t curl_stamp_latency_ns(const std::string& url, const std::string& marker) {
  int out[2];
  if (pipe(out) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<std::string> args = {"curl", "-N", "-s", "-X", "POST", "-d", "{}", url};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "curl", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (spawned != 0) {
    close(out[0]);
    return -1;
  }
  std::string seen;
  std::int64_t latency = -1;
  char buf[4096];
  for (ssize_t n; latency < 0 && (n = read(out[0], buf, sizeof buf)) > 0;) {
    const std::int64_t now = steady_now_ns();
    seen.append(buf, static_cast<std::size_t>(n));
    if (auto at = seen.find(marker); at != std::string::npos) {
      auto end = seen.find('"', at + marker.size());
      if (end != std::string::npos) {
        latency = now - std::stoll(seen.substr(at + marker.size(), end - at - marker.size()));
      }
    }
  }
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return latency;
}

}  // namespace zorvane::bench
