#include "native/core/task_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <latch>

namespace zorvane {
namespace {

// The process's threads, this test's own included.
std::ptrdiff_t thread_count() {
  const std::filesystem::directory_iterator tasks("/proc/self/task");
  return std::distance(std::filesystem::begin(tasks), std::filesystem::end(tasks));
}

// A thread starts only for a task that would otherwise wait, never past the pool's size;
// the tasks past it wait their turn.
TEST(TaskPool, StartsAThreadOnlyForATaskThatWouldWait) {
  // ThreadSanitizer starts a thread of its own with a program's first one.
  std::thread([] {}).join();
  const auto before = thread_count();
  TaskPool pool(3);
  EXPECT_EQ(thread_count(), before);

  std::latch release(1);
  std::atomic<int> done{0};
  const struct {
    int posted;
    std::ptrdiff_t threads;
  } steps[] = {{1, 1}, {2, 2}, {3, 3}, {4, 3}, {5, 3}};
  for (const auto& step : steps) {
    pool.post([&] {
      release.wait();
      ++done;
    });
    EXPECT_EQ(thread_count(), before + step.threads) << step.posted << " tasks posted";
  }
  release.count_down();
  pool.join();
  EXPECT_EQ(done, 5);
}

}  // namespace
}  // namespace zorvane
