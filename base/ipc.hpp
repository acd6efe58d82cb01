#pragma once
// The contract between a shell (the window, the headless test shell, zorvane-cmd)
// and the command dispatcher: one call, its arguments, its channels and one reply.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/json_strict.hpp"

namespace zorvane::base::ipc {

// Leaves new elements uninitialised, for buffers a reader fills at once (a book's
// hundred megabytes would otherwise be zeroed first, then overwritten).
template <class T>
struct UninitialisedAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UninitialisedAllocator<U>;
  };
  UninitialisedAllocator() = default;
  template <class U>
  UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}
  template <class U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

// A raw-bytes answer.
using RawBytes = std::vector<std::uint8_t, UninitialisedAllocator<std::uint8_t>>;

// An answer already written as compact JSON text (large lists are written straight to
// text rather than built as a tree first).
struct JsonText {
  std::string text;
};

// A front-end channel a command sends messages over while it runs.
class Channel {
 public:
  virtual ~Channel() = default;
  // False when the message cannot reach the front end: the page that opened the channel
  // is gone (closed or reloaded). It stays gone.
  virtual bool send(const OrderedJson& message) = 0;
  // Runs `gone` once, on the thread that ends the page, when the page that opened the
  // channel goes (at once when it already has), for as long as the returned handle is held.
  // A channel without a page (the headless shell's) never runs it.
  virtual std::shared_ptr<void> when_gone(std::function<void()> gone);
};

// Answers a call exactly once; later answers are ignored.
class Reply {
 public:
  virtual ~Reply() = default;
  virtual void ok(OrderedJson value) = 0;
  virtual void ok_bytes(RawBytes bytes) = 0;
  // The same answer as ok() of the parsed value; a shell that sends text passes it on as is.
  virtual void ok_text(JsonText value);
  virtual void error(const OrderedJson& record) = 0;  // the command's error record
  virtual void refuse(std::string text) = 0;          // the shell's plain-text refusal
};

struct IpcCall {
  std::string name;
  Json args = Json::object();
  std::map<std::string, std::shared_ptr<Channel>, std::less<>> channels;  // by argument key
  std::shared_ptr<Reply> reply;
};

// The shell's refusal texts.
std::string command_not_found(std::string_view name);
std::string invalid_args(std::string_view command, std::string_view key, std::string_view why);
std::string state_not_managed(std::string_view command, std::string_view field = "state");
std::string not_allowed_by_acl(std::string_view command);

// Reading one argument by key: a missing key reads as null.
const Json& arg(const IpcCall& call, std::string_view key);

}  // namespace zorvane::base::ipc
