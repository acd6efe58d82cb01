#include "native/ocr/reading_threads.hpp"

#include <sched.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace zorvane::ocr {

std::optional<unsigned> other_runnable_tasks(std::string_view loadavg) {
  // The fourth field, "runnable/all"; the three averages before it are skipped unread (their
  // decimal point is no business of the locale's).
  for (int skipped = 0; skipped < 3; ++skipped) {
    const auto space = loadavg.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    loadavg.remove_prefix(space + 1);
  }
  unsigned runnable = 0;
  const char* end = loadavg.data() + loadavg.size();
  const auto [stop, ec] = std::from_chars(loadavg.data(), end, runnable);
  if (ec != std::errc() || stop == end || *stop != '/') return std::nullopt;
  return runnable > 0 ? runnable - 1 : 0;
}

bool reading_team_fits(unsigned others, unsigned cpus) { return cpus >= others + kReadingTeam; }

bool reading_team_fits_now() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return false;
  const unsigned cpus = static_cast<unsigned>(CPU_COUNT(&set));
  // One look may fall between two of a busy neighbour's tasks: the busiest of three.
  unsigned busiest = 0;
  for (int look = 0; look < 3; ++look) {
    if (look > 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::ifstream in("/proc/loadavg");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto others = other_runnable_tasks(text);
    if (!others) return false;
    busiest = std::max(busiest, *others);
  }
  return reading_team_fits(busiest, cpus);
}

}  // namespace zorvane::ocr
