/*
 * Tests that the queue hands items out in push order, still drains them after the released sender
 * has closed it, refuses pushes once closed, and wakes a consumer blocked in pop when closed.
 */
#include "base/closable_queue.hpp"

#include <gtest/gtest.h>

#include <future>
#include <string>

namespace zorvane::base {
namespace {

TEST(ClosableQueue, KeepsOrderDrainsAfterCloseThenRefuses) {
  auto queue = std::make_shared<ClosableQueue<std::string>>();
  {
    ClosingSender<std::string> sender(queue);
    EXPECT_TRUE(sender.send("a"));
    EXPECT_TRUE(sender.send("b"));
    EXPECT_FALSE(queue->closed());
  }  // releasing the sender closes the queue
  EXPECT_TRUE(queue->closed());
  EXPECT_FALSE(queue->push("late"));
  EXPECT_EQ(queue->pop(), "a");
  EXPECT_EQ(queue->pop(), "b");
  EXPECT_EQ(queue->pop(), std::nullopt);
}

TEST(ClosableQueue, CloseWakesAWaitingConsumer) {
  ClosableQueue<int> queue;
  auto consumer = std::async(std::launch::async, [&] { return queue.pop(); });
  queue.close();
  // The ten-second bound turns a missed wake-up into a failure instead of a hung test.
  ASSERT_EQ(consumer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(consumer.get(), std::nullopt);
}

}  // namespace
}  // namespace zorvane::base
