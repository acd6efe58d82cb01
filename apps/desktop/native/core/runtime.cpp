#include "native/core/runtime.hpp"

#include <algorithm>
#include <thread>

namespace zorvane {

namespace {
std::size_t worker_count() { return std::max(2u, std::thread::hardware_concurrency()); }
}  // namespace

Runtime::Runtime() : workers_(worker_count()) { blocking_.emplace(8); }

Runtime::~Runtime() { shutdown(); }

void Runtime::shutdown() {
  workers_.stop();
  {
    std::shared_lock lock(blocking_mutex_);
    if (blocking_) blocking_->stop();
  }
  // Outside the lock: a running blocking task may still post more work.
  if (blocking_) blocking_->join();
  {
    std::unique_lock lock(blocking_mutex_);
    blocking_.reset();  // destroys queued tasks, breaking the promises workers wait on
  }
  workers_.join();
}

}  // namespace zorvane
