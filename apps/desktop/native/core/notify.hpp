#pragma once
// A wake-up signal that keeps at most one pending wake-up.
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace zorvane {

class Notify {
 public:
  void notify_one() {
    {
      std::lock_guard lock(mutex_);
      pending_ = true;
    }
    cv_.notify_one();
  }
  // True when woken (consuming the pending wake-up), false on time-out.
  template <class Rep, class Period>
  bool wait_for(std::chrono::duration<Rep, Period> timeout) {
    std::unique_lock lock(mutex_);
    bool woken = cv_.wait_for(lock, timeout, [&] { return pending_; });
    pending_ = false;
    return woken;
  }
  bool pending() const {
    std::lock_guard lock(mutex_);
    return pending_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  bool pending_ = false;
};

}  // namespace zorvane
