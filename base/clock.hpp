#pragma once
#include <chrono>
#include <string>

namespace zorvane::base {

// YYYY-MM-DDTHH:MM:SS.mmmZ, UTC: ordering by the text is ordering by time.
std::string now_rfc3339();
std::string format_rfc3339_millis(std::chrono::system_clock::time_point t);
// Six fractional digits, as in log lines.
std::string format_rfc3339_micros(std::chrono::system_clock::time_point t);

}  // namespace zorvane::base
