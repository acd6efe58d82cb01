#pragma once
// Polls a condition that no notification reports (another thread's progress, a file
// appearing) until it holds or the time-out passes; gives whether it held.
#include <chrono>
#include <thread>

namespace zorvane::test_support {

template <class Condition>
bool wait_until(Condition&& holds,
                std::chrono::steady_clock::duration timeout = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!holds()) {
    if (std::chrono::steady_clock::now() >= deadline) return holds();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace zorvane::test_support
