#pragma once
// Load beside a benchmark: a process of its own whose threads spin on every core. It is bounded
// in time and stops by itself (also when the benchmark dies), so a benchmark that fails or is
// killed leaves no spinning process behind. The benchmark program is its own hog: it runs
// `run_cpu_hog_if_asked` first thing in main.
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace zorvane::bench {

inline constexpr std::string_view kCpuHogFlag = "--cpu-hog";

// In the hog's process (argv: --cpu-hog THREADS SECONDS): spins THREADS threads for SECONDS,
// then exits. Returns false in any other process.
inline bool run_cpu_hog_if_asked(int argc, char** argv) {
  if (argc != 4 || argv[1] != kCpuHogFlag) return false;
  // Gone with its parent, whatever ends the parent.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  const unsigned threads = static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10));
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(std::atol(argv[3]));
  std::vector<std::thread> spinners;
  for (unsigned i = 0; i < threads; ++i) {
    spinners.emplace_back([until] {
      std::atomic<unsigned> sink{0};
      while (std::chrono::steady_clock::now() < until) {
        for (unsigned k = 0; k < 100000; ++k) sink.fetch_add(k, std::memory_order_relaxed);
      }
    });
  }
  for (auto& t : spinners) t.join();
  std::exit(0);
}

class CpuHog {
 public:
  // `per_core` spinning threads for each core the machine has, for at most `limit`.
  CpuHog(unsigned per_core, std::chrono::seconds limit) {
    const std::string threads = std::to_string(per_core * std::thread::hardware_concurrency());
    const std::string seconds = std::to_string(limit.count());
    const char* argv[] = {"cpu-hog", kCpuHogFlag.data(), threads.c_str(), seconds.c_str(), nullptr};
    if (::posix_spawn(&pid_, "/proc/self/exe", nullptr, nullptr, const_cast<char* const*>(argv),
                      environ) != 0) {
      std::perror("cpu hog");
      std::exit(1);
    }
  }
  ~CpuHog() {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  CpuHog(const CpuHog&) = delete;
  CpuHog& operator=(const CpuHog&) = delete;

 private:
  pid_t pid_ = -1;
};

}  // namespace zorvane::bench
