#pragma once
// The asynchronous runtime. Short work runs on a pool of workers; work that waits on the
// network runs elsewhere, so a tutor session, a download or a slow server never leaves
// the next short command without a worker:
// - a thread of its own for each piece of work that waits on the network (a session or
//   a transfer lasts as long as it lasts; a request may wait out its time-out);
// - a small pool of its own for fetches that come many at once (a page of covers), so
//   they queue there, a few at a time, instead of taking every thread;
// - a pool for blocking work (hashing, reading books, recognition).
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <thread>
#include <utility>
#include <vector>

#include "native/core/task_pool.hpp"

namespace zorvane {

// Covers of a result page come at once; this many are fetched at a time.
inline constexpr std::size_t kFetchThreads = 4;

class Runtime {
 public:
  // `workers` 0: max(2, the machine's cores).
  explicit Runtime(std::size_t workers = 0);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  template <class F>
  void spawn(F&& task) {
    workers_.post(std::forward<F>(task));
  }
  // After shutdown the task is dropped unrun: whoever waits on it sees it destroyed.
  template <class F>
  void spawn_blocking(F&& task) {
    std::shared_lock lock(blocking_mutex_);
    if (blocking_) blocking_->post(std::forward<F>(task));
  }
  // A thread of its own for as long as the task runs. Dropped unrun after shutdown.
  template <class F>
  void spawn_thread(F&& task) {
    std::lock_guard lock(threads_mutex_);
    if (threads_closed_) return;
    join_finished_locked();
    const std::uint64_t id = next_thread_++;
    threads_.emplace(id, std::thread([this, id, task = std::forward<F>(task)]() mutable {
                       task();
                       thread_finished(id);
                     }));
  }
  // One of kFetchThreads; queued in order while they are all busy.
  template <class F>
  void spawn_fetch(F&& task) {
    fetches_.post(std::forward<F>(task));
  }

  // Stops every pool and waits for their threads and for the tasks on threads of their
  // own. Queued work is dropped; the blocking pool goes first so a task waiting on
  // blocking work is released.
  void shutdown();
  // True once shutdown has stopped the pools: no queued task starts from then on.
  bool stopped() const { return stopped_; }

 private:
  void thread_finished(std::uint64_t id);
  void join_finished_locked();

  TaskPool workers_;
  TaskPool fetches_;
  std::shared_mutex blocking_mutex_;
  std::optional<TaskPool> blocking_;
  std::atomic<bool> stopped_{false};

  std::mutex threads_mutex_;
  bool threads_closed_ = false;
  std::uint64_t next_thread_ = 0;
  std::map<std::uint64_t, std::thread> threads_;  // running
  std::vector<std::thread> finished_;             // done, to be joined
};

}  // namespace zorvane
