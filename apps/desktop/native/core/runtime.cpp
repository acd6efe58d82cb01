#include "native/core/runtime.hpp"

#include <algorithm>

namespace zorvane {

namespace {
std::size_t worker_count(std::size_t asked) {
  return asked ? asked : std::max(2u, std::thread::hardware_concurrency());
}
}  // namespace

Runtime::Runtime(std::size_t workers) : workers_(worker_count(workers)), fetches_(kFetchThreads) {
  blocking_.emplace(8);
}

Runtime::~Runtime() { shutdown(); }

void Runtime::thread_finished(std::uint64_t id) {
  std::lock_guard lock(threads_mutex_);
  // Gone already when shutdown has taken it to join.
  if (auto it = threads_.find(id); it != threads_.end()) {
    finished_.push_back(std::move(it->second));
    threads_.erase(it);
  }
}

void Runtime::join_finished_locked() {
  // Each has only its return left to run.
  for (auto& t : finished_) t.join();
  finished_.clear();
}

void Runtime::shutdown() {
  workers_.stop();
  fetches_.stop();
  {
    std::shared_lock lock(blocking_mutex_);
    if (blocking_) blocking_->stop();
  }
  stopped_ = true;
  // Outside the lock: a running blocking task may still post more work.
  if (blocking_) blocking_->join();
  {
    std::unique_lock lock(blocking_mutex_);
    blocking_.reset();  // destroys queued tasks, breaking the promises workers wait on
  }
  workers_.join();
  fetches_.join();
  std::vector<std::thread> own;
  {
    std::lock_guard lock(threads_mutex_);
    threads_closed_ = true;
    for (auto& [id, t] : threads_) own.push_back(std::move(t));
    threads_.clear();
    for (auto& t : finished_) own.push_back(std::move(t));
    finished_.clear();
  }
  for (auto& t : own) {
    // A task that shuts the runtime down from its own thread cannot wait for itself.
    if (t.get_id() == std::this_thread::get_id()) {
      t.detach();
    } else {
      t.join();
    }
  }
}

}  // namespace zorvane
