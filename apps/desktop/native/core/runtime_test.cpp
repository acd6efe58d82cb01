#include "native/core/runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <thread>

namespace zorvane {
namespace {

using namespace std::chrono_literals;

// A command waiting on blocking work that never got a thread must not hold up shutdown.
TEST(Runtime, ShutdownReleasesWorkersWaitingOnQueuedBlockingWork) {
  Runtime rt;
  std::atomic<bool> release{false};
  std::latch busy(8);
  for (int i = 0; i < 8; ++i) {
    rt.spawn_blocking([&] {
      busy.count_down();
      while (!release) std::this_thread::sleep_for(1ms);
    });
  }
  busy.wait();

  std::promise<void> waiting;
  std::atomic<int> outcome{0};
  rt.spawn([&] {
    auto p = std::make_shared<std::promise<int>>();
    auto f = p->get_future();
    rt.spawn_blocking([p] { p->set_value(1); });
    p.reset();
    waiting.set_value();
    try {
      outcome = f.get();
    } catch (const std::future_error&) {
      outcome = -1;
    }
  });
  waiting.get_future().wait();
  std::thread releaser([&] {
    std::this_thread::sleep_for(50ms);
    release = true;
  });
  rt.shutdown();
  releaser.join();
  EXPECT_EQ(outcome, -1);
}

TEST(Runtime, BlockingWorkAfterShutdownIsDropped) {
  Runtime rt;
  rt.shutdown();
  auto p = std::make_shared<std::promise<int>>();
  auto f = p->get_future();
  rt.spawn_blocking([p] { p->set_value(1); });
  p.reset();
  EXPECT_THROW(f.get(), std::future_error);
}

}  // namespace
}  // namespace zorvane
