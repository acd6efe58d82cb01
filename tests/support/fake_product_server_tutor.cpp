// The fake product server's tutor socket.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <utility>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "tests/support/fake_product_server.hpp"

namespace zorvane::test_support {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using nlohmann::json;

// Replaces any earlier script for this type; the actions then answer every later text frame whose
// "type" field equals it.
void FakeProductServer::on_tutor_message(const std::string& type,
                                         std::vector<TutorAction> actions) {
  std::lock_guard lock(mutex_);
  tutor_actions_[type] = std::move(actions);
}

// From now on only "start" messages still get their scripted answers; nothing in this file clears
// the flag.
void FakeProductServer::quiet_tutor() {
  std::lock_guard lock(mutex_);
  tutor_quiet_ = true;
}

// Resetting the release flag keeps a release given before this call from letting the held
// connection through.
void FakeProductServer::hold_next_tutor_accept() {
  std::lock_guard lock(mutex_);
  tutor_hold_next_ = true;
  tutor_released_ = false;
}

// The flag is set under the lock and waiters are woken after it is dropped, so they can take the
// mutex at once.
void FakeProductServer::release_tutor_accept() {
  {
    std::lock_guard lock(mutex_);
    tutor_released_ = true;
  }
  tutor_changed_.notify_all();
}

std::vector<std::vector<std::string>> FakeProductServer::tutor_sessions() const {
  std::lock_guard lock(mutex_);
  return tutor_sessions_;
}

std::vector<int> FakeProductServer::tutor_client_ports() const {
  std::lock_guard lock(mutex_);
  return tutor_client_ports_;
}

// Returns false if `done` still fails when the timeout runs out; `done` runs with the mutex held,
// so it must not call back into the server.
bool FakeProductServer::wait_for_tutor(
    const std::function<bool(const std::vector<std::vector<std::string>>&)>& done,
    std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return tutor_changed_.wait_for(lock, timeout, [&] { return done(tutor_sessions_); });
}

// `connection` is the index serve_tutor took from tutor_sessions_; sessions are never removed
// here, so the index stays valid.
void FakeProductServer::tutor_frame(std::size_t connection, std::string frame) {
  {
    std::lock_guard lock(mutex_);
    tutor_sessions_[connection].push_back(std::move(frame));
  }
  tutor_changed_.notify_all();
}

void FakeProductServer::serve_tutor(int fd, const RecordedRequest& request) {
  std::size_t connection = 0;
  bool held = false;
  sockaddr_in peer{};
  socklen_t peer_size = sizeof peer;
  // Port 0 stands for a peer address that could not be read.
  const int client_port = ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_size) == 0
                              ? ntohs(peer.sin_port)
                              : 0;
  {
    std::lock_guard lock(mutex_);
    // Connections are numbered from 0 in the order they reach this point.
    connection = tutor_sessions_.size();
    tutor_sessions_.emplace_back();
    tutor_client_ports_.push_back(client_port);
    // Only the first connection after hold_next_tutor_accept is held, because the flag is cleared
    // as it is read.
    held = std::exchange(tutor_hold_next_, false);
  }
  // Lets wait_for_tutor see the new, still empty session before the handshake is answered.
  tutor_changed_.notify_all();
  if (held) {
    std::unique_lock lock(mutex_);
    // The upgrade goes unanswered until a release or 30 seconds; consuming the release means a
    // second hold needs a second release.
    tutor_changed_.wait_for(lock, std::chrono::seconds(30), [&] { return tutor_released_; });
    tutor_released_ = false;
  }
  asio::io_context ioc;
  asio::ip::tcp::socket socket(ioc);
  boost::system::error_code ec;
  // The duplicate gives the asio socket a descriptor of its own, so closing that socket leaves
  // `fd` open for its caller.
  socket.assign(asio::ip::tcp::v4(), ::dup(fd), ec);
  // Replies go out at once: the fake adds no delay of its own to a round trip.
  socket.set_option(asio::ip::tcp::no_delay(true), ec);
  websocket::stream<asio::ip::tcp::socket> ws(std::move(socket));
  // The handshake request has already been read, so it is rebuilt from the recorded request and
  // handed to accept instead of being read again.
  beast::http::request<beast::http::empty_body> upgrade;
  upgrade.method_string(request.method);
  upgrade.target(request.target);
  for (const auto& [name, value] : request.headers) upgrade.insert(name, value);
  ws.accept(upgrade, ec);
  while (!ec) {
    beast::flat_buffer buffer;
    ws.read(buffer, ec);
    // A clean close from the client is logged as "<close>"; any other error ends the loop without
    // a marker of its own.
    if (ec == websocket::error::closed) tutor_frame(connection, "<close>");
    if (ec) break;
    // Binary frames are neither recorded nor answered.
    if (!ws.got_text()) continue;
    std::string text = beast::buffers_to_string(buffer.data());
    tutor_frame(connection, text);
    // Parsing does not throw; invalid JSON, or a message without a string "type", gets the empty
    // type, which matches only a script registered under "".
    json message = json::parse(text, nullptr, false);
    std::string type = message.is_object() && message.value("type", json()).is_string()
                           ? message["type"].get<std::string>()
                           : std::string();
    std::vector<TutorAction> actions;
    bool quiet = false;
    {
      std::lock_guard lock(mutex_);
      // Quiet mode spares "start" so that a session can still begin.
      quiet = tutor_quiet_ && type != "start";
      if (auto it = tutor_actions_.find(type); it != tutor_actions_.end() && !quiet) {
        actions = it->second;
      }
    }
    // An unscripted "audio" message is echoed as {"type":"audio","data":...}, with null data when
    // the message had none.
    if (actions.empty() && type == "audio" && !quiet) {
      json echo = {{"type", "audio"}, {"data", message.value("data", json())}};
      actions.push_back({TutorAction::Kind::Text, echo.dump()});
    }
    for (const auto& action : actions) {
      switch (action.kind) {
        case TutorAction::Kind::Text:
          ws.text(true);
          ws.write(asio::buffer(action.data), ec);
          break;
        case TutorAction::Kind::Binary:
          ws.binary(true);
          ws.write(asio::buffer(action.data), ec);
          break;
        case TutorAction::Kind::Ping:
          ws.ping({}, ec);
          break;
        case TutorAction::Kind::Close:
          ws.close(websocket::close_code::normal, ec);
          // A successful close still sets `ec`, so that the read loop ends after this frame.
          if (!ec) ec = websocket::error::closed;
          break;
        case TutorAction::Kind::Drop:
          beast::get_lowest_layer(ws).close(ec);
          // The TCP socket is closed without a closing handshake, and eof is reported so the loop
          // stops.
          ec = asio::error::eof;
          break;
      }
      // The first failing action skips the rest and, through `ec`, also ends the read loop.
      if (ec) break;
    }
  }
  // Every session's frame list ends with "<gone>", after "<close>" when the client closed cleanly.
  tutor_frame(connection, "<gone>");
}

}  // namespace zorvane::test_support
