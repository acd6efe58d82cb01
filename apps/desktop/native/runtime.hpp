#pragma once
// The asynchronous runtime: a pool of workers for command tasks and network
// I/O, and a pool for blocking work (hashing, reading books, recognition).
#include <functional>
#include <memory>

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
  boost::asio::thread_pool& blocking() { return blocking_; }

  template <class F>
  void spawn(F&& task) {
    boost::asio::post(workers_, std::forward<F>(task));
  }
  template <class F>
  void spawn_blocking(F&& task) {
    boost::asio::post(blocking_, std::forward<F>(task));
  }

  // Stops both pools (queued work is dropped) and waits for their threads.
  void shutdown();

 private:
  boost::asio::thread_pool workers_;
  boost::asio::thread_pool blocking_;
};

}  // namespace zorvane
