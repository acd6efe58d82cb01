#include "native/core/runtime.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <latch>
#include <mutex>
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
  // Released only once the queued work can no longer start on a freed thread.
  std::thread releaser([&] {
    while (!rt.stopped()) std::this_thread::yield();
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

// Work that waits on the network for long gets a thread of its own: it never waits for a
// worker, nor for other such work.
TEST(Runtime, ThreadsOfTheirOwnRunBesideBusyWorkersAndEachOther) {
  Runtime rt(1);
  std::latch release_worker(1);
  rt.spawn([&] { release_worker.wait(); });
  constexpr int kSessions = 12;
  std::latch all_running(kSessions);
  std::atomic<int> done{0};
  for (int i = 0; i < kSessions; ++i) {
    rt.spawn_thread([&] {
      all_running.arrive_and_wait();
      ++done;
    });
  }
  all_running.wait();
  release_worker.count_down();
  rt.shutdown();
  EXPECT_EQ(done, kSessions);
}

// A page of covers asked for at once: no more than kFetchThreads at a time, the rest in turn.
TEST(Runtime, FetchesRunAFewAtATime) {
  Runtime rt(1);
  std::mutex mutex;
  std::condition_variable changed;
  int running = 0, most = 0, finished = 0;
  bool open = false;
  constexpr int kFetches = 3 * static_cast<int>(kFetchThreads);
  for (int i = 0; i < kFetches; ++i) {
    rt.spawn_fetch([&] {
      std::unique_lock lock(mutex);
      most = std::max(most, ++running);
      changed.notify_all();
      changed.wait(lock, [&] { return open; });
      --running;
      ++finished;
      changed.notify_all();
    });
  }
  std::unique_lock lock(mutex);
  ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return running == int(kFetchThreads); }));
  open = true;
  changed.notify_all();
  ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return finished == kFetches; }));
  EXPECT_EQ(most, int(kFetchThreads));
}

TEST(Runtime, ShutdownWaitsForThreadsOfTheirOwnAndDropsLaterOnes) {
  Runtime rt;
  std::atomic<bool> release{false}, finished{false};
  std::latch started(1);
  rt.spawn_thread([&] {
    started.count_down();
    while (!release) std::this_thread::yield();
    finished = true;
  });
  started.wait();
  std::thread releaser([&] { release = true; });
  rt.shutdown();
  releaser.join();
  EXPECT_TRUE(finished);
  auto p = std::make_shared<std::promise<int>>();
  auto f = p->get_future();
  rt.spawn_thread([p] { p->set_value(1); });
  p.reset();
  EXPECT_THROW(f.get(), std::future_error);
}

}  // namespace
}  // namespace zorvane
