#include "tests/support/fake_http_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <stdexcept>

#include "base/text.hpp"

namespace zorvane::test_support {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kTickMs = 10;  // how often blocked waits look at the stop flag
// A head that grows past this without a blank line is rejected as Bad.
constexpr std::size_t kMaxHead = 64 * 1024;

using base::text::to_lower_ascii;
constexpr auto iequals = base::text::equals_ignoring_ascii_case;

std::string_view trim(std::string_view s) { return base::text::trim_bytes(s, " \t"); }

// Returns the first header whose name matches ignoring ASCII case; later duplicates are ignored.
std::optional<std::string> find(const Headers& headers, std::string_view name) {
  for (const auto& [n, v] : headers)
    if (iequals(n, name)) return v;
  return std::nullopt;
}

// An unlisted code gets the phrase "Status"; the status line still carries the real number.
const char* reason(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 204:
      return "No Content";
    case 206:
      return "Partial Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 409:
      return "Conflict";
    case 413:
      return "Content Too Large";
    case 422:
      return "Unprocessable Content";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 529:
      return "Overloaded";
    default:
      return "Status";
  }
}

}  // namespace

// A blocking socket read and written in small waits, so that the server's stop and
// the client's disconnect are both noticed.
class FakeHttpServer::Connection {
 public:
  enum class Wait { Done, Elapsed, Gone, Stopping };

  Connection(int fd, const std::atomic<bool>& stopping) : fd_(fd), stopping_(stopping) {}

  std::string buffer;
  // Counts bytes across every response on the connection. play subtracts the value at its start to
  // get the bytes of one response.
  std::uint64_t sent = 0;  // bytes sent on the connection so far

  // Appends what arrives next; false at end of stream, on error or on stop.
  bool fill() {
    // A poll timeout just loops, so stopping_ is checked every tick. recv returning 0 means the
    // peer closed. EINTR and EAGAIN retry.
    for (;;) {
      if (stopping_) return false;
      pollfd p{fd_, POLLIN, 0};
      int r = ::poll(&p, 1, kTickMs);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) return false;
      if (r == 0) continue;
      char tmp[16384];
      ssize_t n = ::recv(fd_, tmp, sizeof tmp, 0);
      if (n > 0) {
        buffer.append(tmp, static_cast<std::size_t>(n));
        return true;
      }
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      return false;
    }
  }

  // Partial sends loop. MSG_NOSIGNAL turns a closed peer into an error return rather than SIGPIPE.
  // stopping_ is checked only between sends.
  bool send_all(std::string_view data) {
    while (!data.empty()) {
      if (stopping_) return false;
      ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      sent += static_cast<std::uint64_t>(n);
      data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  // Readable data alone is not departure. The one-byte peek reports gone only on an orderly close
  // (0) or a real error, so a pipelined next request is left unread.
  bool gone() const {
    pollfd p{fd_, POLLIN | POLLRDHUP, 0};
    if (::poll(&p, 1, 0) <= 0) return false;
    if (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) return true;
    char c;
    ssize_t n = ::recv(fd_, &c, 1, MSG_PEEK | MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
  }

  // Waits until `done()` holds, `limit` passes, the client leaves or the server stops.
  Wait wait(std::optional<milliseconds> limit, const std::function<bool()>& done) const {
    // With no limit, only done, departure or stop end the wait.
    const auto until = limit ? Clock::now() + *limit : Clock::time_point::max();
    for (;;) {
      if (stopping_) return Wait::Stopping;
      if (gone()) return Wait::Gone;
      if (done && done()) return Wait::Done;
      auto now = Clock::now();
      if (now >= until) return Wait::Elapsed;
      auto left = std::chrono::duration_cast<milliseconds>(until - now).count();
      // Sleeps between 1 and 10 ms so a sub-millisecond remainder does not spin with a zero
      // timeout; POLLRDHUP lets a hangup wake it early.
      pollfd p{fd_, POLLRDHUP, 0};
      ::poll(&p, 1, static_cast<int>(std::clamp<long long>(left, 1, kTickMs)));
    }
  }

 private:
  int fd_;
  const std::atomic<bool>& stopping_;
};

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  return find(headers, name);
}

ScriptedResponse& ScriptedResponse::chunk(std::string data, std::chrono::milliseconds delay) {
  steps.push_back(Step{Step::Kind::Data, std::move(data), delay, 1});
  return *this;
}

// The delay is waited before each repetition, and Content-Length counts the data times `times`.
ScriptedResponse& ScriptedResponse::repeat(std::string data, std::uint64_t times,
                                           std::chrono::milliseconds delay) {
  steps.push_back(Step{Step::Kind::Data, std::move(data), delay, times});
  return *this;
}

ScriptedResponse& ScriptedResponse::stall() {
  steps.push_back(Step{Step::Kind::Stall, {}, {}, 1});
  return *this;
}

ScriptedResponse& ScriptedResponse::close_early() {
  steps.push_back(Step{Step::Kind::Close, {}, {}, 1});
  return *this;
}

ScriptedResponse& ScriptedResponse::header(std::string name, std::string value) {
  headers.emplace_back(std::move(name), std::move(value));
  return *this;
}

ScriptedResponse ScriptedResponse::text(int status, std::string body, std::string content_type) {
  ScriptedResponse r;
  r.status = status;
  r.header("Content-Type", std::move(content_type));
  // An empty body adds no step, so play sends Content-Length: 0.
  if (!body.empty()) r.chunk(std::move(body));
  return r;
}

ScriptedResponse ScriptedResponse::json(int status, std::string body) {
  return text(status, std::move(body), "application/json");
}

// Not even a status line is sent; the client waits until release(), its own departure or server
// stop.
ScriptedResponse ScriptedResponse::silent() {
  ScriptedResponse r;
  r.send_head = false;
  r.stall();
  return r;
}

ScriptedResponse ScriptedResponse::redirect(int status, std::string location) {
  ScriptedResponse r;
  r.status = status;
  r.header("Location", std::move(location));
  return r;
}

// Port 0 lets the kernel choose, and getsockname then reads the chosen port. The acceptor starts
// only after listening succeeded.
FakeHttpServer::FakeHttpServer() {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) throw std::runtime_error("fake server: socket failed");
  int one = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, 64) != 0 ||
      ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(listen_fd_);
    throw std::runtime_error("fake server: cannot listen on 127.0.0.1");
  }
  port_ = ntohs(addr.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

FakeHttpServer::~FakeHttpServer() {
  // The acceptor is joined before listen_fd_ closes, so it never polls a closed descriptor.
  // shutdown wakes workers blocked on their sockets. Workers are swapped out under the lock but
  // joined without it, because an exiting worker needs mutex_ to record its id.
  stopping_ = true;
  acceptor_.join();
  ::close(listen_fd_);
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(mutex_);
    for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
    workers.swap(workers_);
  }
  for (auto& t : workers) t.join();
}

std::string FakeHttpServer::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

// A later call for the same method and path replaces the handler. The path is matched exactly,
// without the query.
void FakeHttpServer::on(std::string method, std::string path, Handler handler) {
  std::lock_guard lock(mutex_);
  routes_[{std::move(method), std::move(path)}] = std::move(handler);
}

// The response is copied into the handler, and each request gets its own copy.
void FakeHttpServer::on(std::string method, std::string path, ScriptedResponse response) {
  on(std::move(method), std::move(path),
     [response = std::move(response)](const RecordedRequest&) { return response; });
}

void FakeHttpServer::on_any(Handler handler) {
  std::lock_guard lock(mutex_);
  fallback_ = std::move(handler);
}

// Each call lets one Stall step, on any connection, pass. The count accumulates, so a release made
// before a stall is reached still lets it through.
void FakeHttpServer::release() {
  std::lock_guard lock(mutex_);
  ++releases_;
}

std::vector<RecordedRequest> FakeHttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::size_t FakeHttpServer::request_count() const {
  std::lock_guard lock(mutex_);
  return requests_.size();
}

bool FakeHttpServer::wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

std::size_t FakeHttpServer::client_disconnects() const {
  std::lock_guard lock(mutex_);
  // One entry per response cut short by the client leaving, not per connection.
  return sent_before_disconnects_.size();
}

bool FakeHttpServer::wait_for_client_disconnects(std::size_t count,
                                                 std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return sent_before_disconnects_.size() >= count; });
}

std::vector<std::uint64_t> FakeHttpServer::sent_before_disconnects() const {
  std::lock_guard lock(mutex_);
  return sent_before_disconnects_;
}

bool FakeHttpServer::wait_until_no_response_plays(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return playing_ == 0; });
}

// Includes workers that have ended but are not yet joined by join_finished_workers.
std::size_t FakeHttpServer::connection_threads() const {
  std::lock_guard lock(mutex_);
  return workers_.size();
}

void FakeHttpServer::accept_loop() {
  while (!stopping_) {
    // A long run makes connections by the ten thousand: a thread kept for each after it
    // ended would exhaust the process's threads.
    join_finished_workers();
    pollfd p{listen_fd_, POLLIN, 0};
    if (::poll(&p, 1, kTickMs) <= 0) continue;
    // A failed accept is ignored and retried on the next tick.
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Disables Nagle so small scripted pieces leave at once.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // fd and thread are registered under one lock, so the destructor sees the connection, and the
    // worker cannot record its id before its thread is in workers_.
    std::lock_guard lock(mutex_);
    open_fds_.push_back(fd);
    workers_.emplace_back([this, fd] {
      serve(fd);
      std::lock_guard done(mutex_);
      finished_.push_back(std::this_thread::get_id());
    });
  }
}

void FakeHttpServer::join_finished_workers() {
  std::vector<std::thread> ended;
  {
    std::lock_guard lock(mutex_);
    // Each id is sure to be in workers_: emplace_back completed under mutex_ before the worker
    // could take it to push its id.
    for (const auto id : finished_) {
      auto it = std::find_if(workers_.begin(), workers_.end(),
                             [&](const std::thread& t) { return t.get_id() == id; });
      ended.push_back(std::move(*it));
      workers_.erase(it);
    }
    finished_.clear();
  }
  // Each has only its return left.
  for (auto& t : ended) t.join();
}

namespace {

// Closed means the stream ended cleanly between requests or the 100 Continue could not be sent;
// Bad means a malformed or oversized request, or a stream that ended mid-request.
enum class Read { Ok, Closed, Bad };

// Reads one request off the connection (head, then a Content-Length or chunked body).
template <class Conn>
Read read_request(Conn& conn, RecordedRequest& out) {
  std::size_t end;
  for (;;) {
    // Only a request line can start with an upper-case method; anything else (a TLS
    // hello, say) is answered at once instead of waiting for a blank line.
    if (!conn.buffer.empty() && !(conn.buffer[0] >= 'A' && conn.buffer[0] <= 'Z')) return Read::Bad;
    end = conn.buffer.find("\r\n\r\n");
    if (end != std::string::npos) break;
    if (conn.buffer.size() > kMaxHead) return Read::Bad;
    // End of stream with nothing buffered is a clean close; a partial head is Bad.
    if (!conn.fill()) return conn.buffer.empty() ? Read::Closed : Read::Bad;
  }
  std::string_view head(conn.buffer.data(), end);
  auto line_end = head.find("\r\n");
  std::string_view line = head.substr(0, line_end);
  // Target is what lies between the first and last space. "GET /a?b=1 HTTP/1.1" gives method GET,
  // target "/a?b=1" and path "/a". "GET /x" has one space and is Bad. The path is not decoded.
  auto sp1 = line.find(' ');
  auto sp2 = line.rfind(' ');
  if (sp1 == std::string_view::npos || sp2 == sp1) return Read::Bad;
  out.method = std::string(line.substr(0, sp1));
  out.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
  out.path = out.target.substr(0, out.target.find('?'));
  if (line_end != std::string_view::npos) {
    std::string_view rest = head.substr(line_end + 2);
    while (!rest.empty()) {
      auto e = rest.find("\r\n");
      std::string_view h = rest.substr(0, e);
      rest = e == std::string_view::npos ? std::string_view{} : rest.substr(e + 2);
      auto colon = h.find(':');
      if (colon == std::string_view::npos) return Read::Bad;
      // Names are lower-cased and both sides trimmed. A line without a colon makes the request
      // Bad.
      out.headers.emplace_back(to_lower_ascii(trim(h.substr(0, colon))),
                               std::string(trim(h.substr(colon + 1))));
    }
  }
  // Drops the head and blank line; the buffer then starts with the body or a pipelined next
  // request.
  conn.buffer.erase(0, end + 4);

  // The interim reply goes out before the body is read, so clients that wait for it send the body.
  auto expect = out.header("expect");
  if (expect && iequals(*expect, "100-continue") &&
      !conn.send_all("HTTP/1.1 100 Continue\r\n\r\n")) {
    return Read::Closed;
  }
  auto need = [&](std::size_t n) {
    while (conn.buffer.size() < n)
      if (!conn.fill()) return false;
    return true;
  };
  auto te = out.header("transfer-encoding");
  // Chunked wins over Content-Length. sscanf reads hex and stops at the first non-hex byte, so
  // "1a;x=y" gives 26. The CRLF after each chunk's data is skipped unchecked.
  if (te && iequals(*te, "chunked")) {
    for (;;) {
      std::size_t eol;
      while ((eol = conn.buffer.find("\r\n")) == std::string::npos)
        if (!conn.fill()) return Read::Bad;
      std::size_t size = 0;
      if (std::sscanf(conn.buffer.c_str(), "%zx", &size) != 1) return Read::Bad;
      conn.buffer.erase(0, eol + 2);
      if (size == 0) {
        // Trailers, then the blank line.
        while ((eol = conn.buffer.find("\r\n")) != 0) {
          if (eol == std::string::npos) {
            if (!conn.fill()) return Read::Bad;
          } else {
            conn.buffer.erase(0, eol + 2);
          }
        }
        conn.buffer.erase(0, 2);
        return Read::Ok;
      }
      if (!need(size + 2)) return Read::Bad;
      out.body.append(conn.buffer, 0, size);
      conn.buffer.erase(0, size + 2);
    }
  }
  if (auto cl = out.header("content-length")) {
    std::size_t size = 0;
    try {
      // stoull accepts leading digits, so "12abc" reads as 12. Bytes after the body stay buffered
      // for the next request.
      size = std::stoull(*cl);
    } catch (const std::exception&) {
      return Read::Bad;
    }
    if (!need(size)) return Read::Bad;
    out.body = conn.buffer.substr(0, size);
    conn.buffer.erase(0, size);
  }
  return Read::Ok;
}

}  // namespace

void FakeHttpServer::serve(int fd) {
  Connection conn(fd, stopping_);
  for (;;) {
    RecordedRequest request;
    Read r = read_request(conn, request);
    if (r == Read::Closed) break;
    if (r == Read::Bad) {
      // A bad request is not recorded; the connection closes after the 400.
      conn.send_all("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      break;
    }
    {
      std::lock_guard lock(mutex_);
      // Recorded before answering, so wait_for_requests sees a request whose response is still
      // stalled.
      requests_.push_back(request);
    }
    changed_.notify_all();
    UpgradeHandler upgrade;
    // An upgrade handler is looked up only for a non-empty Upgrade header. It is used only when
    // the route or fallback answers 101, and it then gets the socket in place of a played
    // response.
    if (auto wanted = request.header("upgrade"); wanted && !wanted->empty()) {
      std::lock_guard lock(mutex_);
      if (auto it = upgrades_.find(request.path); it != upgrades_.end()) upgrade = it->second;
    }
    ScriptedResponse response = answer(request);
    if (upgrade && response.status == 101) {
      upgrade(fd, request);
      break;
    }
    {
      // playing_ brackets play so wait_until_no_response_plays can tell when no worker is
      // mid-response.
      std::lock_guard lock(mutex_);
      ++playing_;
    }
    const bool played = play(conn, request, response);
    {
      std::lock_guard lock(mutex_);
      --playing_;
    }
    changed_.notify_all();
    if (!played) break;
    auto connection = request.header("connection");
    // The loop continues for keep-alive unless play ended the connection or the client asked to
    // close.
    if (connection && iequals(*connection, "close")) break;
  }
  // Half-close first so the client reads everything sent before the end of stream,
  // rather than a reset.
  ::shutdown(fd, SHUT_WR);
  // After the half-close, waits up to 500 ms for the client to close. Removing the fd under the
  // lock before closing keeps the destructor from shutting down a reused descriptor number.
  conn.wait(milliseconds(500), [&] { return conn.gone(); });
  std::lock_guard lock(mutex_);
  std::erase(open_fds_, fd);
  ::close(fd);
}

void FakeHttpServer::on_upgrade(std::string path, UpgradeHandler handler) {
  std::lock_guard lock(mutex_);
  upgrades_[std::move(path)] = std::move(handler);
}

// An exact (method, path) route wins over the fallback. The handler is copied out so it runs
// without mutex_. An exception becomes a 500 carrying its message; no handler at all gives a 404.
ScriptedResponse FakeHttpServer::answer(const RecordedRequest& request) {
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    auto it = routes_.find({request.method, request.path});
    if (it != routes_.end()) {
      handler = it->second;
    } else {
      handler = fallback_;
    }
  }
  if (!handler) return ScriptedResponse::text(404, "no route for " + request.path);
  try {
    return handler(request);
  } catch (const std::exception& e) {
    return ScriptedResponse::text(500, std::string("handler failed: ") + e.what());
  }
}

// Returns true when the connection may carry another request. left records this response's bytes
// sent so far, head included, as a client disconnect.
bool FakeHttpServer::play(Connection& conn, const RecordedRequest& request,
                          const ScriptedResponse& response) {
  const std::uint64_t sent_before = conn.sent;
  auto left = [&] {
    {
      std::lock_guard lock(mutex_);
      sent_before_disconnects_.push_back(conn.sent - sent_before);
    }
    changed_.notify_all();
    return false;
  };
  const bool chunked = response.framing == Framing::Chunked;
  // For HEAD, 204 and 304 the head still goes out with its computed length and the delays still
  // pass, but no body bytes are sent.
  const bool no_body = request.method == "HEAD" || response.status == 204 || response.status == 304;

  std::string head =
      "HTTP/1.1 " + std::to_string(response.status) + " " + reason(response.status) + "\r\n";
  for (const auto& [name, value] : response.headers) head += name + ": " + value + "\r\n";
  switch (response.framing) {
    case Framing::ContentLength:
      // A Content-Length set by the test is sent as given, even if it differs from the steps'
      // total. Otherwise the total is computed: repeat("x", 3) plus chunk("yz") gives 5.
      if (!find(response.headers, "content-length")) {
        std::size_t total = 0;
        for (const auto& s : response.steps) total += s.data.size() * s.times;
        head += "Content-Length: " + std::to_string(total) + "\r\n";
      }
      break;
    case Framing::Chunked:
      if (!find(response.headers, "transfer-encoding")) head += "Transfer-Encoding: chunked\r\n";
      break;
    case Framing::Close:
      // With Close framing the body ends when the connection does, so play returns false at the
      // end.
      head += "Connection: close\r\n";
      break;
  }
  head += "\r\n";
  if (response.send_head && !conn.send_all(head)) return left();

  for (const auto& step : response.steps) {
    switch (step.kind) {
      case ScriptedResponse::Step::Kind::Data: {
        std::string bytes = step.data;
        // An empty step is not framed, since a zero-size chunk would end the body. A 65,536-byte
        // step goes out as "10000\r\n", the data, then "\r\n".
        if (chunked && !bytes.empty()) {
          char size[32];
          std::snprintf(size, sizeof size, "%zx\r\n", step.data.size());
          bytes = size + bytes + "\r\n";
        }
        for (std::uint64_t i = 0; i < step.times; ++i) {
          if (step.delay.count() > 0) {
            // A delay ends early if the client leaves, which is recorded, or the server stops,
            // which is not.
            auto w = conn.wait(step.delay, nullptr);
            if (w == Connection::Wait::Gone) return left();
            if (w == Connection::Wait::Stopping) return false;
          }
          if (no_body || bytes.empty()) continue;
          if (!conn.send_all(bytes)) return left();
        }
        break;
      }
      case ScriptedResponse::Step::Kind::Stall: {
        // Waits with no limit and consumes one release when the count is positive. A stop ends the
        // response without recording a disconnect.
        auto w = conn.wait(std::nullopt, [&] {
          std::lock_guard lock(mutex_);
          if (releases_ == 0) return false;
          --releases_;
          return true;
        });
        if (w == Connection::Wait::Gone) return left();
        if (w != Connection::Wait::Done) return false;
        break;
      }
      // Ends the response here, mid-body if data is owed. serve then closes the connection, and no
      // disconnect is counted.
      case ScriptedResponse::Step::Kind::Close:
        return false;
    }
  }
  if (chunked && !no_body && !conn.send_all("0\r\n\r\n")) return left();
  return response.framing != Framing::Close;
}

}  // namespace zorvane::test_support
