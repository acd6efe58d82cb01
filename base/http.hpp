#pragma once
// HTTP client over libcurl. Calls block the calling thread (run them on a
// worker or the blocking pool); a CancelToken stops a transfer from any thread.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"

namespace zorvane::base::http {

using Headers = std::vector<std::pair<std::string, std::string>>;

// What a body_reader answers to stop an upload it cannot finish.
inline constexpr std::size_t kAbortBody = 0x10000000;

struct Request {
  std::string method = "GET";
  std::string url;
  Headers headers;
  std::string body;
  // Time-outs are the caller's: nullopt means none.
  std::optional<std::chrono::milliseconds> timeout;
  std::optional<std::chrono::milliseconds> connect_timeout;
  // Longest time without a byte moving either way: the wait for the response head, for
  // each piece of the body, and while a body goes out. A longer silence ends the call with
  // ErrorKind::Stalled. nullopt: no such limit.
  std::optional<std::chrono::milliseconds> stall_timeout;
  // The most body bytes taken from the answer (error answers included); more, or a larger
  // Content-Length, ends the call with ErrorKind::TooLarge and nothing past the cap is
  // handed over. nullopt: no cap.
  std::optional<std::uint64_t> max_body;
  // Streams the body from here instead of `body` (chunked, no length announced): fills
  // the buffer and answers how many bytes it wrote, 0 at the end. Not sent again on a
  // redirect. Answering kAbortBody stops the transfer; the call then ends Cancelled.
  std::function<std::size_t(char* buffer, std::size_t size)> body_reader;
  // Up to 10 hops; Authorization, Proxy-Authorization, x-api-key and Cookie are not
  // carried to another scheme, host or port.
  bool follow_redirects = false;
};

struct Response {
  int status = 0;
  Headers headers;  // names lower-cased
  std::string body;
  std::optional<std::string> header(std::string_view name) const;
};

enum class ErrorKind { Connect, Timeout, Stalled, Cancelled, Tls, InvalidRequest, TooLarge, Other };

struct Error {
  ErrorKind kind = ErrorKind::Other;
  std::string message;  // libcurl's text, never a header value
};

// "4 MB" for a whole number of MiB, else the bytes: how a cap is named in messages.
std::string size_text(std::uint64_t bytes);

class CancelToken {
 public:
  void cancel() { cancelled_.store(true); }
  bool cancelled() const { return cancelled_.load(); }

 private:
  std::atomic<bool> cancelled_{false};
};

// Streaming: on_head once the status and headers are in; on_chunk for each piece of
// the body. Either returning false stops the transfer (the call then ends Cancelled).
struct StreamHandler {
  std::function<bool(int status, const Headers& headers)> on_head;
  std::function<bool(std::string_view chunk)> on_chunk;
};

class Client {
 public:
  explicit Client(std::string user_agent);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  const std::string& user_agent() const { return user_agent_; }

  Result<Response, Error> send(const Request& request, const CancelToken* cancel = nullptr) const;
  // The returned Response has status and headers; the body went to the handler.
  Result<Response, Error> stream(const Request& request, const StreamHandler& handler,
                                 const CancelToken* cancel = nullptr) const;

 private:
  std::string user_agent_;
};

using ClientHandle = std::shared_ptr<const Client>;

}  // namespace zorvane::base::http
