#pragma once
// A queue between threads that its producer closes: the consumer drains what is left, then
// learns that nothing more will come.
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace zorvane::base {

template <class T>
class ClosableQueue {
 public:
  // False once closed: the item is dropped.
  bool push(T item) {
    {
      std::lock_guard lock(mutex_);
      if (closed_) return false;
      items_.push_back(std::move(item));
    }
    cv_.notify_one();
    return true;
  }

  // Waits for the next item; nullopt once closed and drained.
  std::optional<T> pop() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return closed_ || !items_.empty(); });
    if (items_.empty()) return std::nullopt;
    T item = std::move(items_.front());
    items_.pop_front();
    return item;
  }

  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    cv_.notify_all();
  }

  bool closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<T> items_;
  bool closed_ = false;
};

// The sending end of a queue: releasing it closes the queue.
template <class T>
class ClosingSender {
 public:
  explicit ClosingSender(std::shared_ptr<ClosableQueue<T>> queue) : queue_(std::move(queue)) {}
  ~ClosingSender() { queue_->close(); }
  ClosingSender(const ClosingSender&) = delete;
  ClosingSender& operator=(const ClosingSender&) = delete;
  bool send(T item) { return queue_->push(std::move(item)); }

 private:
  std::shared_ptr<ClosableQueue<T>> queue_;
};

}  // namespace zorvane::base
