/*
 * Formats system-clock times as UTC RFC 3339 strings with a millisecond or microsecond fraction.
 * now_rfc3339 and both public formatters go through one helper: it floors to whole seconds,
 * converts them with gmtime_r and zero-pads the fraction.
 */
#include "base/clock.hpp"

#include <ctime>

#include <fmt/format.h>

namespace zorvane::base {
namespace {

// `digits` fractional digits (3 or 6) of the second; floor division keeps
// times before 1970 on the right second.
std::string format_rfc3339(std::chrono::system_clock::time_point t, int digits) {
  using namespace std::chrono;
  const auto micros = floor<microseconds>(t.time_since_epoch());
  const auto secs = floor<seconds>(micros);
  long long frac = (micros - secs).count();
  // 123456 µs past the second becomes .123456 with six digits and .123 with three.
  if (digits == 3) frac /= 1000;
  const std::time_t tt = static_cast<std::time_t>(secs.count());
  std::tm tm{};
  // If the time cannot be converted, the result is an empty string.
  if (gmtime_r(&tt, &tm) == nullptr) return {};
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:0{}}Z", tm.tm_year + 1900,
                     tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, frac, digits);
}

}  // namespace

std::string now_rfc3339() { return format_rfc3339_millis(std::chrono::system_clock::now()); }

std::string format_rfc3339_millis(std::chrono::system_clock::time_point t) {
  return format_rfc3339(t, 3);
}

std::string format_rfc3339_micros(std::chrono::system_clock::time_point t) {
  return format_rfc3339(t, 6);
}

}  // namespace zorvane::base
