/*
 * Holds every message for the page in one mutex-guarded deque, each tagged with the page number it
 * belongs to or untagged for any page. Pushers on any thread call push or push_channel, and the
 * push that finds the queue empty runs the wake callback so the main thread drains. page_gone
 * bumps the page number, which makes drain drop stale tagged messages and push refuse new ones,
 * then runs the watches registered through watch_page. BytesStore keeps raw-byte replies under a
 * one-use token. PageReply, PageChannel and PageEvents format replies, channel messages and events
 * and push them into a shared PageQueue.
 */
#include "native/shell/page_queue.hpp"

#include <utility>

#include "base/ids.hpp"
#include "native/shell/ipc_message.hpp"

namespace zorvane::shell {

PageQueue::PageQueue(std::function<void()> wake) : wake_(std::move(wake)) {}

// Only the push that found the queue empty wakes; drain clears the queue under the lock, so the
// first push after a drain wakes again.
void PageQueue::pushed(bool was_empty) {
  // Outside the lock: the waker may post to the main loop, which may drain at once.
  if (was_empty && wake_) wake_();
}

std::uint64_t PageQueue::page() {
  std::lock_guard lock(mutex_);
  return page_;
}

void PageQueue::page_gone() {
  std::vector<Watch> ended;
  {
    std::lock_guard lock(mutex_);
    // Bumping the number makes every message still queued for the old page fail drain's check, and
    // makes later pushes for it return early.
    ++page_;
    // Every stored watch was registered for the current page, so all of them end here.
    ended = std::exchange(watches_, {});
  }
  // Outside the lock: a watch may push to this queue.
  for (const auto& watch : ended) {
    // A watch whose handle was dropped has expired and is skipped; lock keeps the callback alive
    // while it runs.
    if (auto gone = watch.gone.lock()) (*gone)();
  }
}

std::shared_ptr<void> PageQueue::watch_page(std::uint64_t page, std::function<void()> gone) {
  // The caller's handle is the only strong owner; watches_ holds it weakly, so dropping the handle
  // cancels the watch.
  auto handle = std::make_shared<std::function<void()>>(std::move(gone));
  {
    std::lock_guard lock(mutex_);
    // For a page already gone, control falls through and runs `gone` at once on the calling
    // thread, outside the lock.
    if (page == page_) {
      // Pruning dropped handles on each registration keeps the list from growing between page
      // changes.
      std::erase_if(watches_, [](const Watch& w) { return w.gone.expired(); });
      watches_.push_back({page, handle});
      return handle;
    }
  }
  (*handle)();
  return handle;
}

void PageQueue::push(std::string message, std::optional<std::uint64_t> page) {
  bool was_empty;
  {
    std::lock_guard lock(mutex_);
    if (page && *page != page_) return;
    was_empty = messages_.empty();
    messages_.push_back({page, std::move(message)});
  }
  pushed(was_empty);
}

bool PageQueue::push_channel(std::uint64_t page, std::uint64_t channel_id,
                             std::uint64_t& next_index, const base::OrderedJson& message) {
  bool was_empty;
  {
    std::lock_guard lock(mutex_);
    // Returns before touching next_index, so a refused send uses up no index.
    if (page != page_) return false;
    was_empty = messages_.empty();
    // The index is taken and the message queued under one lock: two threads on one channel get 0
    // and 1 in their queue order.
    messages_.push_back({page, channel_message(channel_id, next_index++, message)});
  }
  pushed(was_empty);
  return true;
}

std::vector<std::string> PageQueue::drain() {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  out.reserve(messages_.size());
  for (auto& m : messages_) {
    // Checks the page again, since page_gone may have run between push and drain.
    if (!m.page || *m.page == page_) out.push_back(std::move(m.text));
  }
  messages_.clear();
  return out;
}

std::string BytesStore::put(base::ipc::RawBytes bytes) {
  const auto now = std::chrono::steady_clock::now();
  std::string token = base::uuid_v4();
  std::lock_guard lock(mutex_);
  // Expiry runs only here, with a strict comparison: with keep 120 s, an entry stored at 0 s is
  // removed by a put at 121 s but not by one at 120 s.
  std::erase_if(entries_, [&](const auto& e) { return now - e.second.stored > keep_; });
  entries_.insert_or_assign(token, Entry{std::move(bytes), now});
  return token;
}

std::optional<base::ipc::RawBytes> BytesStore::take(std::string_view token) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(token);
  if (it == entries_.end()) return std::nullopt;
  // The entry is erased once moved out, so a second take of the same token gives nullopt.
  auto bytes = std::move(it->second.bytes);
  entries_.erase(it);
  return bytes;
}

std::size_t BytesStore::size() {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

PageReply::~PageReply() {
  // Any earlier answer set the flag, so the error goes out only for a call that never answered.
  if (first_answer()) {
    queue_->push(reply_error_message(id_, "the command ended without an answer"), page_);
  }
}

void PageReply::ok(base::OrderedJson value) {
  if (first_answer()) queue_->push(reply_value_message(id_, value), page_);
}

void PageReply::ok_text(base::ipc::JsonText value) {
  if (first_answer()) queue_->push(reply_text_message(id_, value.text), page_);
}

void PageReply::ok_bytes(base::ipc::RawBytes bytes) {
  if (!first_answer()) return;
  // The bytes are stored before the reply is queued, so the page's fetch of kBytesPath plus the
  // token finds them.
  const std::string token = bytes_->put(std::move(bytes));
  queue_->push(reply_bytes_message(id_, std::string(kBytesPath) + token), page_);
}

void PageReply::error(const base::OrderedJson& record) {
  if (first_answer()) queue_->push(reply_error_message(id_, record), page_);
}

void PageReply::refuse(std::string text) {
  if (first_answer()) queue_->push(reply_error_message(id_, text), page_);
}

bool PageChannel::send(const base::OrderedJson& message) {
  // next_index_ goes by reference so the queue increments it under its own lock.
  return queue_->push_channel(page_, id_, next_index_, message);
}

std::shared_ptr<void> PageChannel::when_gone(std::function<void()> gone) {
  return queue_->watch_page(page_, std::move(gone));
}

void PageEvents::emit(std::string_view event, const base::OrderedJson& payload) {
  // No page tag: events survive a page change and reach whichever page drains.
  queue_->push(event_message(event, payload));
}

}  // namespace zorvane::shell
