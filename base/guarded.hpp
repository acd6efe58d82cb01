#pragma once
// A value that can only be reached through its lock. A holder whose guard is
// released by an exception unwinding through it marks itself poisoned: the
// value may be half-changed, so later lockers are told.
#include <atomic>
#include <exception>
#include <mutex>
#include <utility>

#include "base/result.hpp"

namespace zorvane::base {

struct Poisoned {};

template <class T>
class Guarded {
 public:
  template <class... Args>
  explicit Guarded(Args&&... args) : value_(std::forward<Args>(args)...) {}

  class Guard {
   public:
    Guard(Guarded& owner)
        : owner_(&owner), lock_(owner.mutex_), unwinding_(std::uncaught_exceptions()) {}
    Guard(Guard&&) = default;
    ~Guard() {
      if (owner_ && lock_.owns_lock() && std::uncaught_exceptions() > unwinding_) {
        owner_->poisoned_.store(true);
      }
    }
    T& operator*() { return owner_->value_; }
    T* operator->() { return &owner_->value_; }

   private:
    Guarded* owner_;
    std::unique_lock<std::mutex> lock_;
    int unwinding_;
  };

  // Locks; gives the guard, or Poisoned (the lock is released again then).
  Result<Guard, Poisoned> lock() {
    Guard g(*this);
    if (poisoned_.load()) return err(Poisoned{});
    return g;
  }
  // Locks whatever the poison state (for sinks that must go on, e.g. the log file).
  Guard lock_ignoring_poison() { return Guard(*this); }
  bool poisoned() const { return poisoned_.load(); }

 private:
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
  T value_;
};

}  // namespace zorvane::base
