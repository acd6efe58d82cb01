/*
 * Checks that other_runnable_tasks reads the count before the slash in the fourth field, less the
 * caller, and refuses text without that shape.
 */
#include "native/ocr/reading_threads.hpp"

#include <gtest/gtest.h>

namespace zorvane::ocr {
namespace {

// For example, 27/1630 gives 26 and 1/712 gives 0, since the caller is one of the runnable tasks.
TEST(ReadingThreads, RunnableTasksBesidesTheCaller) {
  const struct {
    const char* loadavg;
    std::optional<unsigned> others;
  } cases[] = {
      {"0.52 0.58 0.59 1/712 4321\n", 0u},
      {"23.10 21.40 19.98 27/1630 99881\n", 26u},
      {"0,52 0,58 0,59 3/712 4321", 2u},  // whatever the averages look like
      {"0.52 0.58 0.59 x/712 4321", std::nullopt},
      {"0.52 0.58 0.59 3 712 4321", std::nullopt},
      {"0.52 0.58", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(other_runnable_tasks(c.loadavg), c.others) << c.loadavg;
}

}  // namespace
}  // namespace zorvane::ocr
