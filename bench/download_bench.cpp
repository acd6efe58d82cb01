// A 200 MiB book download over loopback: `stream_download` beside `curl -o` of the same
// URL from the same fake archive (a process of its own), wall time and peak memory of
// each side, the sides alternating run by run. Goal: memory flat, time at most 1.1×.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/version.hpp"
#include "native/documents/download.hpp"
#include "tests/support/temp_dir.hpp"

// The process's own environment, passed unchanged to every spawned child.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace zorvane;

// 200 × 1,048,576 bytes, or 200 MiB: the size the fake archive is told to serve and the exact size
// each finished file must have.
constexpr std::size_t kBytes = 209'715'200;
constexpr int kDownloadRounds = 6;

// A default Run has ok false; it is returned when spawning or waiting fails.
struct Run {
  double seconds = 0;
  long peak_kib = 0;
  bool ok = false;
};

// Waits for `pid`; its own peak resident size, not that of earlier children.
Run finish(pid_t pid, Clock::time_point started) {
  int status = 0;
  rusage usage{};
  // wait4 reports the resources of this one child, so ru_maxrss is its own peak in KiB and not a
  // total over earlier children.
  if (wait4(pid, &status, 0, &usage) < 0) return {};
  Run run;
  run.seconds = std::chrono::duration<double>(Clock::now() - started).count();
  run.peak_kib = usage.ru_maxrss;
  // A run counts as successful only on a normal exit with status 0; a signal or any other status
  // fails it.
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

// The download runs in a forked child, so its peak memory is measured apart from this process; the
// clock starts before the fork, so the fork's cost is counted.
Run ours(const std::string& url, const fs::path& dir) {
  const auto started = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    base::http::Client client{std::string(base::kUserAgent)};
    auto file = documents::stream_download(
        documents::DownloadJob{client,
                               url,
                               dir,
                               "the Internet Archive",
                               {},
                               std::make_shared<base::http::CancelToken>(),
                               nullptr,
                               std::nullopt,
                               std::nullopt});
    // The child exits at once with 0 only when a file came back holding exactly kBytes bytes.
    _exit(file && fs::file_size(file->path()) == kBytes ? 0 : 1);
  }
  Run run = finish(pid, started);
  // Removed outside the timing, as curl's file is.
  for (const auto& entry : fs::directory_iterator(dir)) fs::remove(entry.path());
  return run;
}

Run curl(const std::string& url, const fs::path& dir) {
  const std::string out = (dir / "curl.pdf").string();
  // -s silences progress output, and -f makes an HTTP error give a nonzero exit status.
  const char* argv[] = {"curl", "-s", "-f", "-o", out.c_str(), url.c_str(), nullptr};
  const auto started = Clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, "curl", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0)
    return {};
  Run run = finish(pid, started);
  std::error_code ec;
  // The error_code overload turns a missing file into a failed run instead of an exception.
  run.ok = run.ok && fs::file_size(out, ec) == kBytes;
  fs::remove(out, ec);
  return run;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  // The upper median: with 6 rounds the sorted index is 3, the fourth value.
  return v[v.size() / 2];
}

}  // namespace

int main() {
  // fake-archive is looked for in the parent of the folder that holds this executable.
  const fs::path program =
      fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "fake-archive";
  int out[2];
  int in[2];
  // Both pipes are close-on-exec; the dup2 actions give the server copies as its stdin and stdout
  // without that flag, so only those two ends survive its exec.
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(in, O_CLOEXEC) != 0) return 1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  const std::string size = std::to_string(kBytes);
  const char* argv[] = {program.c_str(), "--big", size.c_str(), nullptr};
  pid_t server = 0;
  if (posix_spawn(&server, program.c_str(), &actions, nullptr, const_cast<char* const*>(argv),
                  environ) != 0) {
    std::fprintf(stderr, "cannot start %s\n", program.c_str());
    return 1;
  }
  // The parent closes its copies of the server's ends, so reading out[0] sees end of file if the
  // server closes its stdout.
  close(in[0]);
  close(out[1]);
  std::string base;
  char c = 0;
  while (read(out[0], &c, 1) == 1 && c != '\n') base += c;
  const std::string url = base + "/download/big/big.pdf";

  test_support::TempDir dir;
  std::vector<double> our_time, curl_time, our_mem, curl_mem;
  bool ok = true;
  for (int round = 0; round < kDownloadRounds; ++round) {
    // Alternate which side goes first: the machine is shared and noisy.
    Run a, b;
    if (round % 2 == 0) {
      a = ours(url, dir.path());
      b = curl(url, dir.path());
    } else {
      b = curl(url, dir.path());
      a = ours(url, dir.path());
    }
    ok = ok && a.ok && b.ok;
    our_time.push_back(a.seconds);
    curl_time.push_back(b.seconds);
    // ru_maxrss is in KiB; dividing by 1024 gives MiB.
    our_mem.push_back(static_cast<double>(a.peak_kib) / 1024);
    curl_mem.push_back(static_cast<double>(b.peak_kib) / 1024);
    std::printf("round %d: stream_download %.3f s %.1f MiB | curl -o %.3f s %.1f MiB\n", round + 1,
                a.seconds, our_mem.back(), b.seconds, curl_mem.back());
    std::fflush(stdout);
  }
  // Closing the write end gives the server end of file on its stdin; waitpid then reaps it.
  close(in[1]);
  waitpid(server, nullptr, 0);

  const double t_ours = median(our_time), t_curl = median(curl_time);
  const double m_ours = median(our_mem), m_curl = median(curl_mem);
  std::printf(
      "200 MiB loopback download, median of %d: stream_download %.3f s, curl -o %.3f s, "
      "ratio %.2f (goal <= 1.10)\n",
      kDownloadRounds, t_ours, t_curl, t_ours / t_curl);
  std::printf("peak memory: stream_download %.1f MiB, curl -o %.1f MiB (body %.0f MiB)\n", m_ours,
              m_curl, static_cast<double>(kBytes) / 1'048'576);
  if (!ok) std::printf("a download failed\n");
  return ok ? 0 : 1;
}
