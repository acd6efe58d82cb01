#pragma once
// Everything the shell sends to the page goes through one queue, in the order
// it was produced: replies, channel messages and events. Any thread pushes;
// the main thread drains and hands each message to the page.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/ipc.hpp"
#include "native/core/app_handle.hpp"

namespace zorvane::shell {

class PageQueue {
 public:
  // `wake` runs on the pushing thread whenever the queue goes from empty to
  // non-empty; it must arrange for drain() on the main thread without waiting.
  explicit PageQueue(std::function<void()> wake = {});

  void push(std::string message);
  // Numbers the message with the channel's next index and queues it, as one step,
  // so that indexes follow queue order even when threads race on one channel.
  void push_channel(std::uint64_t channel_id, std::uint64_t& next_index,
                    const base::OrderedJson& message);

  // Takes every queued message, oldest first.
  std::vector<std::string> drain();

 private:
  void pushed(bool was_empty);

  std::function<void()> wake_;
  std::mutex mutex_;
  std::deque<std::string> messages_;
};

inline constexpr std::string_view kBytesPath = "/__ipc/bytes/";

// Raw-byte replies waiting for the page's one fetch of /__ipc/bytes/<token>.
class BytesStore {
 public:
  explicit BytesStore(std::chrono::seconds keep = std::chrono::seconds(120)) : keep_(keep) {}
  // Stores the bytes; gives the token. Entries older than `keep` that were never
  // fetched (the page went away) are dropped here.
  std::string put(base::ipc::RawBytes bytes);
  // The bytes, once; nullopt for an unknown or already fetched token.
  std::optional<base::ipc::RawBytes> take(std::string_view token);
  std::size_t size();

 private:
  struct Entry {
    base::ipc::RawBytes bytes;
    std::chrono::steady_clock::time_point stored;
  };
  std::chrono::seconds keep_;
  std::mutex mutex_;
  std::map<std::string, Entry, std::less<>> entries_;
};

// The reply handle of one page call.
class PageReply final : public base::ipc::Reply {
 public:
  PageReply(std::shared_ptr<PageQueue> queue, std::shared_ptr<BytesStore> bytes, std::uint64_t id)
      : queue_(std::move(queue)), bytes_(std::move(bytes)), id_(id) {}
  // A call dropped without an answer (its task never ran) still ends the page's wait.
  ~PageReply() override;

  void ok(base::OrderedJson value) override;
  void ok_bytes(base::ipc::RawBytes bytes) override;
  void ok_text(base::ipc::JsonText value) override;
  void error(const base::OrderedJson& record) override;
  void refuse(std::string text) override;

 private:
  bool first_answer() { return !answered_.exchange(true); }
  std::shared_ptr<PageQueue> queue_;
  std::shared_ptr<BytesStore> bytes_;
  std::uint64_t id_;
  std::atomic<bool> answered_{false};
};

// A page channel: messages carry the channel's id and a running index.
class PageChannel final : public base::ipc::Channel {
 public:
  PageChannel(std::shared_ptr<PageQueue> queue, std::uint64_t id)
      : queue_(std::move(queue)), id_(id) {}
  void send(const base::OrderedJson& message) override;

 private:
  std::shared_ptr<PageQueue> queue_;
  std::uint64_t id_;
  std::uint64_t next_index_ = 0;  // guarded by the queue's lock
};

// Native events to the page.
class PageEvents final : public EventSink {
 public:
  explicit PageEvents(std::shared_ptr<PageQueue> queue) : queue_(std::move(queue)) {}
  void emit(std::string_view event, const base::OrderedJson& payload) override;

 private:
  std::shared_ptr<PageQueue> queue_;
};

}  // namespace zorvane::shell
