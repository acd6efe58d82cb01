/*
 * Keeps the pool's threads in step with its unfinished tasks: posting counts a task and may start
 * a thread, a finished task uncounts itself, stop halts the context, and join collects the
 * threads.
 */
#include "native/core/task_pool.hpp"

namespace zorvane {

TaskPool::TaskPool(std::size_t size) : size_(size) { idle_guard_.emplace(context_.get_executor()); }

TaskPool::~TaskPool() {
  stop();
  join();
}

void TaskPool::grow_for_one_more() {
  std::lock_guard lock(mutex_);
  ++unfinished_;
  // More tasks than threads: one of them would wait while the pool has room.
  if (!stopped_ && unfinished_ > threads_.size() && threads_.size() < size_) {
    threads_.emplace_back([this] { context_.run(); });
  }
}

void TaskPool::finished_one() {
  std::lock_guard lock(mutex_);
  --unfinished_;
}

void TaskPool::stop() {
  std::lock_guard lock(mutex_);
  stopped_ = true;
  context_.stop();
}

void TaskPool::join() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    // Dropping the work guard lets each run() return once no work is left; with it held, the joins
    // below would wait forever.
    idle_guard_.reset();
    threads.swap(threads_);
  }
  for (auto& t : threads) t.join();
}

}  // namespace zorvane
