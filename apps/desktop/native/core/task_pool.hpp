#pragma once
// A pool of up to `size` threads over one Asio context. A thread starts only when a task
// comes while every running one has a task already: a program that runs one command
// starts one or two threads, not the runtime's twenty.
#include <cstddef>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

namespace zorvane {

class TaskPool {
 public:
  explicit TaskPool(std::size_t size);
  // Stops and joins; tasks still queued are destroyed unrun.
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // Queues `task`. After stop() it is kept unrun until the pool is destroyed.
  template <class F>
  void post(F&& task) {
    grow_for_one_more();
    boost::asio::post(context_, [this, task = std::decay_t<F>(std::forward<F>(task))]() mutable {
      task();
      finished_one();
    });
  }

  // Running tasks finish; no other starts.
  void stop();
  // Waits for the threads; after stop(), for the running tasks only.
  void join();

 private:
  void grow_for_one_more();
  void finished_one();

  boost::asio::io_context context_;
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>>
      idle_guard_;
  const std::size_t size_;
  std::mutex mutex_;
  std::size_t unfinished_ = 0;  // posted and not yet done
  bool stopped_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace zorvane
