#pragma once
// The asynchronous runtime: a pool of workers for command tasks and network
// I/O, and a pool for blocking work (hashing, reading books, recognition).
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

namespace zorvane {

class Runtime {
 public:
  Runtime();
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  boost::asio::thread_pool& workers() { return workers_; }

  template <class F>
  void spawn(F&& task) {
    boost::asio::post(workers_, std::forward<F>(task));
  }
  // After shutdown the task is dropped unrun: whoever waits on it sees it destroyed.
  template <class F>
  void spawn_blocking(F&& task) {
    std::shared_lock lock(blocking_mutex_);
    if (blocking_) boost::asio::post(*blocking_, std::forward<F>(task));
  }

  // Stops both pools and waits for their threads. Queued work is dropped; the
  // blocking pool goes first so a worker waiting on blocking work is released.
  void shutdown();

 private:
  boost::asio::thread_pool workers_;
  std::shared_mutex blocking_mutex_;
  std::optional<boost::asio::thread_pool> blocking_;
};

}  // namespace zorvane
