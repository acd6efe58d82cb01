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

  // The page now shown. A page that is replaced (reloaded) or closed is gone: what is
  // still meant for it is dropped, so its replies and channel messages never reach the
  // next page, whose call and channel ids start again.
  std::uint64_t page();
  // Ends the page now shown and runs the watches of the pages before it (see watch_page).
  void page_gone();
  // Runs `gone` once `page` is gone (at once when it already is) while the handle lives: what
  // a page started and nobody else ends (a tutor session) ends with its page, whatever its peer
  // does.
  std::shared_ptr<void> watch_page(std::uint64_t page, std::function<void()> gone);

  // `page`: the page the message is meant for; none for any page (events).
  void push(std::string message, std::optional<std::uint64_t> page = std::nullopt);
  // Numbers the message with the channel's next index and queues it, as one step,
  // so that indexes follow queue order even when threads race on one channel. False,
  // with nothing queued, once `page` is gone.
  bool push_channel(std::uint64_t page, std::uint64_t channel_id, std::uint64_t& next_index,
                    const base::OrderedJson& message);

  // Takes every queued message, oldest first, less those meant for a page that is gone.
  std::vector<std::string> drain();

 private:
  struct Queued {
    std::optional<std::uint64_t> page;
    std::string text;
  };
  void pushed(bool was_empty);

  struct Watch {
    std::uint64_t page;
    std::weak_ptr<std::function<void()>> gone;
  };

  std::function<void()> wake_;
  std::mutex mutex_;
  std::uint64_t page_ = 0;
  std::deque<Queued> messages_;
  std::vector<Watch> watches_;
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
  PageReply(std::shared_ptr<PageQueue> queue, std::shared_ptr<BytesStore> bytes, std::uint64_t id,
            std::uint64_t page)
      : queue_(std::move(queue)), bytes_(std::move(bytes)), id_(id), page_(page) {}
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
  std::uint64_t page_;
  std::atomic<bool> answered_{false};
};

// A page channel: messages carry the channel's id and a running index. Sending fails
// once the page that opened it is gone.
class PageChannel final : public base::ipc::Channel {
 public:
  PageChannel(std::shared_ptr<PageQueue> queue, std::uint64_t id, std::uint64_t page)
      : queue_(std::move(queue)), id_(id), page_(page) {}
  bool send(const base::OrderedJson& message) override;
  std::shared_ptr<void> when_gone(std::function<void()> gone) override;

 private:
  std::shared_ptr<PageQueue> queue_;
  std::uint64_t id_;
  std::uint64_t page_;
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
