#pragma once
// A scriptable HTTP/1.1 server on 127.0.0.1 for tests: it answers as the peer would
// (product server, AI provider, Internet Archive), records every request, and can
// split, delay, stall or cut a response where a test needs it.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace zorvane::test_support {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct RecordedRequest {
  std::string method;
  std::string target;  // path and query, as sent
  std::string path;    // target up to '?'
  Headers headers;     // names lower-cased, in the order received
  std::string body;    // raw bytes (Content-Length or chunked, decoded)
  std::optional<std::string> header(std::string_view name) const;
};

// How the body's end is told to the client.
enum class Framing { ContentLength, Chunked, Close };

// A response played back step by step. Content-Length (when framed so and not set in
// `headers`) counts every data step, also those after a stall or an early close.
struct ScriptedResponse {
  struct Step {
    enum class Kind { Data, Stall, Close };
    Kind kind = Kind::Data;
    std::string data;
    std::chrono::milliseconds delay{0};  // before the data is sent
    std::uint64_t times = 1;             // the data (and its delay) over again
  };

  int status = 200;
  Headers headers;
  Framing framing = Framing::ContentLength;
  std::vector<Step> steps;
  bool send_head = true;  // false: not even the status line goes out

  // Appends body bytes, sent as one write after `delay`.
  ScriptedResponse& chunk(std::string data, std::chrono::milliseconds delay = {});
  // `data` sent `times` times, each after `delay`, without holding the whole in memory:
  // a huge body, or a drip that goes on as long as the client listens.
  ScriptedResponse& repeat(std::string data, std::uint64_t times,
                           std::chrono::milliseconds delay = {});
  // Holds the connection here until FakeHttpServer::release() or the client leaves.
  ScriptedResponse& stall();
  // Closes the connection here, whatever the framing promised.
  ScriptedResponse& close_early();
  ScriptedResponse& header(std::string name, std::string value);

  static ScriptedResponse text(int status, std::string body,
                               std::string content_type = "text/plain; charset=utf-8");
  static ScriptedResponse json(int status, std::string body);
  static ScriptedResponse redirect(int status, std::string location);
  // Takes the request and answers nothing, not even a status line, until released.
  static ScriptedResponse silent();
};

using Handler = std::function<ScriptedResponse(const RecordedRequest&)>;
// Takes over a connection whose upgrade request was answered 101, on its own thread,
// until the peer leaves; the server closes the descriptor afterwards.
using UpgradeHandler = std::function<void(int fd, const RecordedRequest&)>;

class FakeHttpServer {
 public:
  FakeHttpServer();  // listens on a free port at once
  ~FakeHttpServer();
  FakeHttpServer(const FakeHttpServer&) = delete;
  FakeHttpServer& operator=(const FakeHttpServer&) = delete;

  int port() const { return port_; }
  std::string url() const;  // "http://127.0.0.1:PORT"

  // Routes match the method and the path without query; the last one set for a pair
  // wins. Requests no route takes go to the catch-all, else get 404.
  void on(std::string method, std::string path, Handler handler);
  void on(std::string method, std::string path, ScriptedResponse response);
  void on_any(Handler handler);
  // A request to `path` asking for an upgrade, when the routes answer it with status 101
  // (nothing is sent), is handed to `handler`.
  void on_upgrade(std::string path, UpgradeHandler handler);

  // Lets one stall (current or next) go on.
  void release();

  std::vector<RecordedRequest> requests() const;
  std::size_t request_count() const;
  // True once `count` requests have arrived; false after `timeout`.
  bool wait_for_requests(std::size_t count,
                         std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  // How many responses the client left before they were fully sent.
  std::size_t client_disconnects() const;
  bool wait_for_client_disconnects(
      std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  // For each of those, in order, the bytes (head included) it had sent when the client left.
  std::vector<std::uint64_t> sent_before_disconnects() const;
  // True once no response is being sent (each has ended, or its client has left); false
  // after `timeout`.
  bool wait_until_no_response_plays(
      std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  // How many connections' threads are held: serving, or ended and not yet joined.
  std::size_t connection_threads() const;

 private:
  class Connection;
  void accept_loop();
  void join_finished_workers();
  void serve(int fd);
  ScriptedResponse answer(const RecordedRequest& request);
  bool play(Connection& conn, const RecordedRequest& request, const ScriptedResponse& response);

  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::map<std::pair<std::string, std::string>, Handler> routes_;
  Handler fallback_;
  std::map<std::string, UpgradeHandler> upgrades_;
  std::vector<RecordedRequest> requests_;
  std::size_t releases_ = 0;
  std::vector<std::uint64_t> sent_before_disconnects_;
  std::size_t playing_ = 0;
  std::vector<int> open_fds_;
  std::vector<std::thread> workers_;
  std::vector<std::thread::id> finished_;  // workers whose connection ended, to be joined

  std::thread acceptor_;
};

}  // namespace zorvane::test_support
