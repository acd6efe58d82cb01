#pragma once
// Whether a page reading may use Tesseract's team of threads. Tesseract splits every step of
// a text line over a team of OpenMP threads that meet thousands of times a page; when the
// machine has no free core for each member, the team waits at every meeting for one that is
// not running (spinning meanwhile), and a page of seconds takes minutes. Alone, one thread
// reads the page in about the time the team takes on an idle machine's cores.
#include <optional>
#include <string_view>

namespace zorvane::ocr {

// The team Tesseract asks for (four LSTM gates, one thread each).
inline constexpr unsigned kReadingTeam = 4;

// The runnable tasks besides the caller, from the text of /proc/loadavg
// ("0.52 0.58 0.59 3/712 4321": three runnable, the caller one of them); none when unreadable.
std::optional<unsigned> other_runnable_tasks(std::string_view loadavg);

// Whether the team fits on `cpus` CPUs beside `others` runnable tasks.
bool reading_team_fits(unsigned others, unsigned cpus);

// The same for this machine now: the busiest of a few looks at /proc/loadavg against the
// CPUs this process may run on. False when either cannot be read.
bool reading_team_fits_now();

}  // namespace zorvane::ocr
