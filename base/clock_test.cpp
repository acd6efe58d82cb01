/*
 * Checks the timestamp formatters against fixed instants given as signed nanoseconds from the Unix
 * epoch, on both sides of it, and checks that now_rfc3339 has the millisecond layout and does not
 * go backwards between two calls.
 */
#include "base/clock.hpp"

#include <regex>

#include <gtest/gtest.h>

namespace zorvane::base {
namespace {

using std::chrono::microseconds;
using std::chrono::nanoseconds;
using std::chrono::system_clock;

// Builds a time point from signed nanoseconds; duration_cast truncates toward zero when the
// clock's tick is coarser than a nanosecond.
system_clock::time_point at(std::int64_t nanos_since_epoch) {
  return system_clock::time_point(
      std::chrono::duration_cast<system_clock::duration>(nanoseconds(nanos_since_epoch)));
}

TEST(ClockTest, FormatsMillisAndMicros) {
  struct Case {
    std::int64_t nanos;
    const char* millis;
    const char* micros;
  };
  // In every case the millis text is the micros text cut to three digits, e.g. -1,000 ns gives
  // .999999 and .999, so negative instants are floored to the earlier second rather than truncated
  // toward zero.
  const Case cases[] = {
      {0, "1970-01-01T00:00:00.000Z", "1970-01-01T00:00:00.000000Z"},
      {1'741'064'767'123'456'789, "2025-03-04T05:06:07.123Z", "2025-03-04T05:06:07.123456Z"},
      // Before 1970 the fraction still counts up from the second before.
      {-1'000, "1969-12-31T23:59:59.999Z", "1969-12-31T23:59:59.999999Z"},
      {-1'500'000'000, "1969-12-31T23:59:58.500Z", "1969-12-31T23:59:58.500000Z"},
      {-14'182'940'000'000'000, "1969-07-20T20:17:40.000Z", "1969-07-20T20:17:40.000000Z"},
      {-2'208'988'800'000'000'000 + 42'000, "1900-01-01T00:00:00.000Z",
       "1900-01-01T00:00:00.000042Z"},
  };
  for (const Case& c : cases) {
    // Tags any failure with the case's nanosecond value, since the loop itself gives no hint which
    // case broke.
    SCOPED_TRACE(c.nanos);
    EXPECT_EQ(format_rfc3339_millis(at(c.nanos)), c.millis);
    EXPECT_EQ(format_rfc3339_micros(at(c.nanos)), c.micros);
  }
}

TEST(ClockTest, NowHasThreeFractionalDigitsAndSortsByTime) {
  const std::regex layout(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z)");
  const std::string first = now_rfc3339();
  const std::string second = now_rfc3339();
  EXPECT_TRUE(std::regex_match(first, layout)) << first;
  // Comparing the strings stands for comparing the times; this holds only because the layout is
  // fixed-width UTC.
  EXPECT_LE(first, second);
}

}  // namespace
}  // namespace zorvane::base
