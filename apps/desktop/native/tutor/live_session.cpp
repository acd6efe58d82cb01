/*
 * Opens and runs live tutor sessions over a web socket. run_live_session takes a session number,
 * checks settings, the update flag and the sign-in, then has connect_live_socket open the socket
 * on a private single-thread io_context. Opening runs a host lookup on its own thread, then TCP,
 * optional TLS and the WebSocket handshake, all under one deadline; a 401 refusal is retried once
 * with a renewed token. After the start frame is sent, the session registers its ControlSender in
 * state.live_session, and a Relay runs a reader and a writer coroutine on the same context, while
 * a feeder thread carries texts queued by send_to_live_session into it. Closing the queue, through
 * stop_live_sessions or the page going away, makes the writer send a stop and close the socket.
 * Afterwards the session unregisters itself and reports "dropped" if the server never sent
 * "ended".
 */
#include "native/tutor/live_session.hpp"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "base/json_values.hpp"
#include "native/account/api.hpp"
#include "native/account/server_request.hpp"
#include "native/account/sessions.hpp"
#include "native/core/settings.hpp"
#include "native/tutor/root_certificates.hpp"

namespace zorvane::tutor {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using asio::ip::tcp;
using boost::system::error_code;
// Texts from live_tutor_send to the running session.
using ControlQueue = base::ClosableQueue<std::string>;
using ControlSender = base::ClosingSender<std::string>;

namespace {

// Function-local statics, so the PEM and its mutex are created on first use. The test hook writes
// them and every TLS connect reads them under the mutex.
std::mutex& extra_roots_mutex() {
  static std::mutex m;
  return m;
}
std::string& extra_roots() {
  static std::string pem;
  return pem;
}

// The lookup hold is copied out under this mutex, so a test can replace it while lookups are
// running.
std::mutex& lookup_hold_mutex() {
  static std::mutex m;
  return m;
}
std::function<void(const std::string&)>& lookup_hold() {
  static std::function<void(const std::string&)> hold;
  return hold;
}

struct ParsedUrl {
  bool tls = false;
  std::string host;
  std::string port;
  std::string target;
};

std::optional<ParsedUrl> parse_socket_url(std::string_view url, std::string& why) {
  ParsedUrl out;
  std::string_view rest;
  if (url.starts_with("wss://")) {
    out.tls = true;
    rest = url.substr(6);
  } else if (url.starts_with("ws://")) {
    rest = url.substr(5);
  } else {
    why = "URL error: not a ws or wss URL: " + std::string(url);
    return std::nullopt;
  }
  auto slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  out.target = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
  if (authority.find('@') != std::string_view::npos) {
    why = "URL error: user info is not allowed";
    return std::nullopt;
  }
  std::string_view host = authority;
  std::string_view port;
  if (authority.starts_with('[')) {
    auto close = authority.find(']');
    if (close == std::string_view::npos) {
      why = "URL error: invalid IPv6 address";
      return std::nullopt;
    }
    host = authority.substr(1, close - 1);
    auto after = authority.substr(close + 1);
    if (after.starts_with(':'))
      port = after.substr(1);
    else if (!after.empty()) {
      why = "URL error: invalid port";
      return std::nullopt;
    }
  } else if (auto colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (host.empty()) {
    why = "URL error: empty host";
    return std::nullopt;
  }
  if (!port.empty()) {
    for (char c : port) {
      if (c < '0' || c > '9') {
        why = "URL error: invalid port number";
        return std::nullopt;
      }
    }
    // The length check runs before stoul so a long digit string cannot overflow. "123456" fails on
    // length and "70000" fails on value.
    if (port.size() > 5 || std::stoul(std::string(port)) > 65535) {
      why = "URL error: invalid port number";
      return std::nullopt;
    }
  }
  out.host = std::string(host);
  out.port = port.empty() ? (out.tls ? "443" : "80") : std::string(port);
  return out;
}

// Rejects control bytes other than tab, and DEL, so a token with CR or LF cannot add header lines.
// Bytes 0x80 and above pass.
bool valid_header_value(std::string_view value) {
  for (unsigned char c : value) {
    if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
  }
  return true;
}

// A parsed server frame: one JSON value, white space allowed after it.
std::optional<base::OrderedJson> parse_frame(std::string_view text) {
  // Parsing with exceptions off yields a discarded value for bad text instead of throwing.
  auto parsed = base::OrderedJson::parse(text, nullptr, false);
  if (parsed.is_discarded()) return std::nullopt;
  return parsed;
}

using TcpSocket = websocket::stream<beast::tcp_stream>;
using TlsSocket = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

// An open socket of either kind, with the io_context that drives it.
struct OpenSocket {
  // Members are destroyed in reverse order: socket, then TLS context, then io_context. That order
  // matches the socket's references to the other two. The unique_ptrs keep those addresses fixed
  // when an OpenSocket moves.
  std::unique_ptr<asio::io_context> ioc;
  std::unique_ptr<asio::ssl::context> tls;
  std::variant<std::unique_ptr<TcpSocket>, std::unique_ptr<TlsSocket>> socket;
};

using Connected = base::Result<OpenSocket, LiveConnectFailure>;

Refused refusal_of(const websocket::response_type& res) {
  Refused r;
  r.status = static_cast<std::uint16_t>(res.result_int());
  auto body = base::Json::parse(res.body(), nullptr, false);
  r.body = body.is_discarded() ? base::Json(nullptr) : body;
  return r;
}

// A host-name lookup's answer, handed from its thread to the session's.
struct Lookup {
  // Shared between the lookup thread and the session, and every field is read or written under the
  // mutex. After abandoned is set, a late answer is dropped.
  std::mutex mutex;
  bool abandoned = false;  // the session stopped waiting: nothing is handed over any more
  bool answered = false;
  tcp::resolver::results_type endpoints;
  error_code ec;
};

// getaddrinfo cannot be cancelled: a resolver that never answers would hold the session
// past its deadline. The lookup runs on a thread of its own; one still running at the
// deadline is left to finish there, unheard.
asio::awaitable<tcp::resolver::results_type> look_up(const ParsedUrl& url,
                                                     asio::steady_timer::time_point deadline,
                                                     error_code& ec, bool& timed_out) {
  auto ex = co_await asio::this_coro::executor;
  auto lookup = std::make_shared<Lookup>();
  // The timer runs to the deadline unless the lookup thread cancels it on answering. The wait
  // below therefore ends either at the answer or at the deadline.
  auto answered = std::make_shared<asio::steady_timer>(ex, deadline);
  std::function<void(const std::string&)> hold;
  {
    std::lock_guard lock(lookup_hold_mutex());
    hold = lookup_hold();
  }
  // The thread holds no part of the session's context but its executor, used only while
  // the session waits (so while the context runs).
  std::thread([lookup, ex, weak = std::weak_ptr(answered), hold = std::move(hold), host = url.host,
               port = url.port] {
    // A test's hold blocks here, before resolve, just as a resolver that never answers would.
    if (hold) hold(host);
    // The synchronous resolve needs its own context. The session's context may be stopped by the
    // time this returns.
    asio::io_context own;
    tcp::resolver resolver(own);
    error_code e;
    auto endpoints = resolver.resolve(host, port, e);
    std::lock_guard lock(lookup->mutex);
    // Nothing is posted once the session has given up waiting, since its context may no longer
    // run.
    if (lookup->abandoned) return;
    lookup->answered = true;
    lookup->endpoints = std::move(endpoints);
    lookup->ec = e;
    // The weak pointer makes the posted cancel do nothing if the timer is already gone.
    asio::post(ex, [weak] {
      if (auto timer = weak.lock()) timer->cancel();
    });
  }).detach();
  // The wait's own error is ignored. The answered flag, read under the mutex, decides, because an
  // answer can land between expiry and the lock.
  error_code waited;
  co_await answered->async_wait(asio::redirect_error(asio::use_awaitable, waited));
  std::lock_guard lock(lookup->mutex);
  lookup->abandoned = true;
  if (!lookup->answered) {
    timed_out = true;
    co_return tcp::resolver::results_type{};
  }
  ec = lookup->ec;
  co_return std::move(lookup->endpoints);
}

template <class Socket>
asio::awaitable<std::optional<LiveConnectFailure>> open_socket(
    Socket& ws, const ParsedUrl& url, std::string bearer, asio::steady_timer::time_point deadline) {
  auto ex = co_await asio::this_coro::executor;
  error_code ec;
  auto& tcp_layer = beast::get_lowest_layer(ws);
  // One deadline for the lookup, TCP, TLS and the handshake.
  asio::steady_timer timer(ex, deadline);
  bool timed_out = false;
  // A cancelled timer reports an error and does nothing. On expiry the handler marks the time-out
  // and cancels and closes the TCP socket, so any pending connect or handshake completes with an
  // error.
  timer.async_wait([&](error_code e) {
    if (e) return;
    timed_out = true;
    tcp_layer.cancel();
    error_code ignored;
    tcp_layer.socket().close(ignored);
  });
  // Cancelling the timer keeps its handler from closing the socket later. A time-out's message
  // replaces whatever error the aborted step gave.
  auto failed = [&](const error_code& e) -> LiveConnectFailure {
    timer.cancel();
    return Transport{timed_out ? std::string("connection timed out") : e.message()};
  };
  auto endpoints = co_await look_up(url, deadline, ec, timed_out);
  // Both are checked because look_up can set timed_out while leaving ec clear.
  if (ec || timed_out) co_return failed(ec);
  co_await tcp_layer.async_connect(endpoints, asio::redirect_error(asio::use_awaitable, ec));
  if (ec || timed_out) co_return failed(ec);
  // Beast masks a client frame in 4 KiB pieces, one write each: with Nagle's algorithm the
  // tail of every larger audio message would wait for the server's delayed ACK (~40 ms).
  error_code no_delay;
  // A failure to set no-delay is ignored; the socket still works without it.
  tcp_layer.socket().set_option(tcp::no_delay(true), no_delay);
  if constexpr (std::is_same_v<Socket, TlsSocket>) {
    auto& tls = ws.next_layer();
    // Sends the host name for SNI; on failure the code comes from OpenSSL's error queue. The
    // certificate is then checked against the same name.
    if (!SSL_set_tlsext_host_name(tls.native_handle(), url.host.c_str())) {
      co_return failed(
          error_code(static_cast<int>(::ERR_get_error()), asio::error::get_ssl_category()));
    }
    tls.set_verify_callback(asio::ssl::host_name_verification(url.host));
    co_await tls.async_handshake(asio::ssl::stream_base::client,
                                 asio::redirect_error(asio::use_awaitable, ec));
    if (ec || timed_out) co_return failed(ec);
  }
  // Every handshake request carries the bearer token as its Authorization header.
  ws.set_option(websocket::stream_base::decorator(
      [bearer](websocket::request_type& req) { req.set("authorization", bearer); }));
  websocket::response_type res;
  // An IPv6 literal is bracketed in the Host header, and only a non-default port is appended. Host
  // "::1" with port 8443 gives "[::1]:8443".
  std::string host = url.host.find(':') == std::string::npos ? url.host : "[" + url.host + "]";
  if (url.port != (url.tls ? "443" : "80")) host += ":" + url.port;
  co_await ws.async_handshake(res, host, url.target, asio::redirect_error(asio::use_awaitable, ec));
  timer.cancel();
  // A declined upgrade with a real status becomes a Refused that carries status and body, for
  // example a 401 that triggers the token renewal. A time-out stays a transport failure.
  if (ec == websocket::error::upgrade_declined && res.result_int() != 101 && !timed_out) {
    co_return refusal_of(res);
  }
  if (ec || timed_out) co_return failed(ec);
  // After the handshake the server decides the session's length: no time-outs of ours.
  tcp_layer.expires_never();
  websocket::stream_base::timeout opts{};
  opts.handshake_timeout = kConnectDeadline;
  opts.idle_timeout = websocket::stream_base::none();
  opts.keep_alive_pings = false;
  ws.set_option(opts);
  co_return std::nullopt;
}

Connected connect_live_socket(std::string_view token, std::chrono::milliseconds deadline_after) {
  std::string why;
  auto url = parse_socket_url(live_socket_url(account::api_base_url()), why);
  if (!url) return base::err(LiveConnectFailure(Transport{why}));
  std::string bearer = "Bearer " + std::string(token);
  if (!valid_header_value(bearer)) {
    return base::err(LiveConnectFailure(Transport{"failed to parse header value"}));
  }
  OpenSocket open;
  // The hint 1 tells the context it is run from one thread: this one, then the relay's.
  open.ioc = std::make_unique<asio::io_context>(1);
  std::optional<LiveConnectFailure> failure;
  // One absolute deadline shared by every step of opening.
  auto deadline = asio::steady_timer::clock_type::now() + deadline_after;
  if (url->tls) {
    open.tls = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_client);
    error_code ec;
    open.tls->add_certificate_authority(asio::buffer(built_in_root_certificates()), ec);
    {
      std::lock_guard lock(extra_roots_mutex());
      if (!extra_roots().empty())
        open.tls->add_certificate_authority(asio::buffer(extra_roots()), ec);
    }
    open.tls->set_verify_mode(asio::ssl::verify_peer);
    auto ws = std::make_unique<TlsSocket>(*open.ioc, *open.tls);
    // The handler runs inside run() below, so capturing `failure` by reference is sound. An
    // exception becomes a generic transport failure.
    asio::co_spawn(*open.ioc, open_socket(*ws, *url, bearer, deadline),
                   [&](std::exception_ptr e, std::optional<LiveConnectFailure> f) {
                     failure =
                         e ? LiveConnectFailure(Transport{"connection failed"}) : std::move(f);
                   });
    open.socket = std::move(ws);
  } else {
    auto ws = std::make_unique<TcpSocket>(*open.ioc);
    asio::co_spawn(*open.ioc, open_socket(*ws, *url, bearer, deadline),
                   [&](std::exception_ptr e, std::optional<LiveConnectFailure> f) {
                     failure =
                         e ? LiveConnectFailure(Transport{"connection failed"}) : std::move(f);
                   });
    open.socket = std::move(ws);
  }
  // run returns once open_socket has finished. restart lets send_start and the relay run the same
  // context again.
  open.ioc->run();
  open.ioc->restart();
  // On failure the OpenSocket and its context are destroyed here.
  if (failure) return base::err(std::move(*failure));
  return open;
}

// The relay: the server's frames to the channel, the queue's texts to the server.
template <class Socket>
struct Relay {
  // Everything except queue is used only on the context's thread. The feeder reaches outgoing and
  // queue_closed by posting there.
  Socket& ws;
  asio::io_context& ioc;
  std::shared_ptr<ControlQueue> queue;
  base::ipc::Channel& channel;
  std::deque<std::string> outgoing{};
  bool queue_closed = false;
  bool reader_done = false;
  // Set once the relay has sent its stop or failed to send: what the server sends after that
  // is read only to finish the close handshake, never delivered.
  bool leaving = false;
  bool ended = false;
  // A message could not be delivered: the page that started the session is gone, and the
  // session ends as a stop from it would end it.
  bool page_gone = false;
  // Never expires: cancel is the wake-up signal, and the writer re-checks its conditions after
  // each wake.
  asio::steady_timer wake{ioc, asio::steady_timer::time_point::max()};

  // Reads until the socket errors or closes. Binary frames, bad JSON and anything after leaving
  // are skipped. An "ended" frame is still delivered, and it marks the session as ended by the
  // server.
  asio::awaitable<void> read_loop() {
    for (;;) {
      beast::flat_buffer buffer;
      error_code ec;
      co_await ws.async_read(buffer, asio::redirect_error(asio::use_awaitable, ec));
      if (ec) break;
      if (!ws.got_text() || leaving) continue;
      auto value = parse_frame(beast::buffers_to_string(buffer.data()));
      if (!value) continue;
      if (base::json_string_member(*value, "type") == "ended") ended = true;
      if (!channel.send(*value)) {
        page_gone = true;
        leaving = true;
        wake.cancel();
      }
    }
    // Wakes the writer so it stops waiting and leaves.
    reader_done = true;
    wake.cancel();
  }

  // Sends queued texts one at a time. The closing of the queue is posted after the feeder's last
  // text, so texts queued before a stop go out before the stop frame. Once the queue is closed, or
  // the page is gone, it sends one stop and closes. A finished reader ends it without a stop.
  asio::awaitable<void> write_loop() {
    error_code ec;
    for (;;) {
      while (outgoing.empty() && !queue_closed && !reader_done && !page_gone) {
        co_await wake.async_wait(asio::redirect_error(asio::use_awaitable, ec));
      }
      if (reader_done) break;
      if (!outgoing.empty() && !page_gone) {
        std::string text = std::move(outgoing.front());
        outgoing.pop_front();
        ws.text(true);
        co_await ws.async_write(asio::buffer(text), asio::redirect_error(asio::use_awaitable, ec));
        if (ec) break;
        continue;
      }
      leaving = true;
      ws.text(true);
      co_await ws.async_write(asio::buffer(std::string_view(R"({"type":"stop"})")),
                              asio::redirect_error(asio::use_awaitable, ec));
      break;
    }
    // Also set on the error and reader-done paths, so nothing read during the close is delivered.
    leaving = true;
    // Starts the close handshake. The reader then gets the close as an error and finishes, which
    // lets run() return.
    if (ws.is_open()) {
      co_await ws.async_close(websocket::close_reason{},
                              asio::redirect_error(asio::use_awaitable, ec));
    }
    // A session that ends on its own still leaves its queue closed.
    queue->close();
  }

  // Blocks the calling thread until both coroutines finish. The feeder blocks in pop until the
  // queue closes.
  void run() {
    // Texts from the IPC path reach the socket's thread through the context.
    std::thread feeder([this] {
      while (auto text = queue->pop()) {
        asio::post(ioc, [this, t = std::move(*text)]() mutable {
          outgoing.push_back(std::move(t));
          wake.cancel();
        });
      }
      asio::post(ioc, [this] {
        queue_closed = true;
        wake.cancel();
      });
    });
    asio::co_spawn(ioc, read_loop(), asio::detached);
    asio::co_spawn(ioc, write_loop(), asio::detached);
    ioc.run();
    // A session the server ended never closed its queue from outside. Closing it here unblocks the
    // feeder so join returns.
    queue->close();
    feeder.join();
  }
};

// Both token helpers hold the account lock while reading or renewing. Renewal is told which token
// was rejected.
AppResult<std::string> signed_in_token(AppState& state) {
  auto slots = account::lock_account(state);
  return account::account_session(state, *slots);
}

AppResult<std::string> renewed_token(AppState& state, std::string_view rejected) {
  auto slots = account::lock_account(state);
  return account::renew_access_token(state, *slots, rejected);
}

// Runs the context until the write completes. If run returns first, done stays false and the send
// counts as failed.
template <class Socket>
bool send_start(Socket& ws, asio::io_context& ioc, const std::string& text, std::string& why) {
  error_code ec;
  bool done = false;
  ws.text(true);
  ws.async_write(asio::buffer(text), [&](error_code e, std::size_t) {
    ec = e;
    done = true;
  });
  ioc.run();
  ioc.restart();
  if (!done || ec) {
    why = done ? ec.message() : "start frame not sent";
    return false;
  }
  return true;
}

}  // namespace

std::string live_socket_url(std::string_view api_base) {
  while (!api_base.empty() && api_base.back() == '/') api_base.remove_suffix(1);
  std::string url(api_base);
  if (auto sep = api_base.find("://"); sep != std::string_view::npos) {
    auto scheme = api_base.substr(0, sep);
    auto rest = api_base.substr(sep + 3);
    if (scheme == "https")
      url = "wss://" + std::string(rest);
    else if (scheme == "http")
      url = "ws://" + std::string(rest);
  }
  return url + "/v1/ai/live";
}

// Transport failures map to offline. Refusals use the body's "error" (default "provider") and its
// "message" (default kCouldNotStart).
AppError live_start_error(const LiveConnectFailure& failure) {
  if (auto* t = std::get_if<Transport>(&failure)) return AppError::offline(t->text);
  const auto& r = std::get<Refused>(failure);
  return map_server_error(
      r.status, base::json_string_member(r.body, "error").value_or("provider"),
      base::json_string_member(r.body, "message").value_or(std::string(kCouldNotStart)));
}

base::OrderedJson dropped_report() {
  base::OrderedJson report;
  report["type"] = "ended";
  report["reason"] = "dropped";
  // Always an empty message string, not a missing field.
  report["message"] = "";
  return report;
}

void trust_extra_roots_for_tests(std::string pem) {
  std::lock_guard lock(extra_roots_mutex());
  extra_roots() = std::move(pem);
}

void hold_host_lookups_for_tests(std::function<void(const std::string& host)> hold) {
  std::lock_guard lock(lookup_hold_mutex());
  lookup_hold() = std::move(hold);
}

// Returns success even when no session is registered, or when its queue is closed and the text is
// dropped.
AppResult<void> send_to_live_session(AppState& state, std::string text) {
  auto slot = state.live_session.lock();
  if (!slot) return base::err(AppError::internal(std::string(kLockPoisoned)));
  if ((*slot)->sender) (*slot)->sender->send(std::move(text));  // a closed queue drops it
  return {};
}

AppResult<void> stop_live_sessions(AppState& state) {
  // Declared outside the lock's scope so the queue closes after the slot lock is released.
  std::unique_ptr<ControlSender> released;
  {
    auto slot = state.live_session.lock();
    if (!slot) return base::err(AppError::internal(std::string(kLockPoisoned)));
    // Sessions still checking or connecting end themselves when they come to register.
    released = (*slot)->stop_all();
  }
  return {};  // `released` closes the queue as it goes
}

// Pre-increment, so the first number is 1 and 0 stays free to mean a poisoned lock.
std::uint64_t number_live_session(AppState& state) {
  auto slot = state.live_session.lock();
  return slot ? ++(*slot)->last_number : 0;
}

AppResult<void> run_live_session(AppState& state, base::Json start, base::ipc::Channel& channel,
                                 std::uint64_t number, std::chrono::milliseconds connect_deadline) {
  // Numbered before anything else, so a stop sent while this one starts ends it.
  if (number == 0) number = number_live_session(state);
  if (number == 0) return base::err(AppError::internal(std::string(kLockPoisoned)));
  auto settings = ZV_TRY(load_settings(state));
  if (settings.ai.useOwnKey) return base::err(AppError::unsupported(std::string(kOwnKeyRefusal)));
  if (state.update_required.load()) {
    return base::err(account::update_required_error());
  }
  auto token = ZV_TRY(signed_in_token(state));

  // Only a 401 refusal retries, once, with a renewed token. Any other failure, or a second
  // failure, becomes the start error.
  auto connected = connect_live_socket(token, connect_deadline);
  if (!connected) {
    auto* refused = std::get_if<Refused>(&connected.error());
    if (!refused || refused->status != 401) return base::err(live_start_error(connected.error()));
    auto renewed = ZV_TRY(renewed_token(state, token));
    connected = connect_live_socket(renewed, connect_deadline);
    if (!connected) return base::err(live_start_error(connected.error()));
  }
  OpenSocket open = std::move(*connected);

  // The caller's start object is sent with its "type" forced to "start".
  if (start.is_null()) start = base::Json::object();
  start["type"] = "start";
  std::string why;
  bool sent = std::visit([&](auto& ws) { return send_start(*ws, *open.ioc, start.dump(), why); },
                         open.socket);
  if (!sent) return base::err(AppError::offline(why));

  auto queue = std::make_shared<ControlQueue>();
  // Nobody but the page that started the session hears it, and a metered session must not
  // wait for its server to speak again to notice that the page is gone (reloaded, navigated
  // away, its window closed): the page's going ends it as a stop from it would.
  const auto page_watch = channel.when_gone([queue] { queue->close(); });
  {
    auto sender = std::make_unique<ControlSender>(queue);
    std::unique_ptr<ControlSender> earlier;
    auto slot = state.live_session.lock();
    if (!slot) return base::err(AppError::internal(std::string(kLockPoisoned)));
    auto& live = **slot;
    // With stopped_through 5, session 5 drops its sender. The queue then closes, so the relay
    // below sends a stop at once.
    if (number <= live.stopped_through || number < live.registered_through) {
      // Stopped while starting, or a newer session has registered (even one already over):
      // end at once.
      sender.reset();
    } else {
      // The older session's sender is released only when this scope ends, after the lock, which
      // closes its queue and ends it.
      earlier = std::move(live.sender);
      live.sender = std::move(sender);
      live.number = number;
      live.registered_through = number;
    }
  }

  bool ended = std::visit(
      [&](auto& ws) {
        // Runs the relay on this thread until the socket is closed.
        Relay<std::remove_reference_t<decltype(*ws)>> relay{*ws, *open.ioc, queue, channel};
        relay.run();
        return relay.ended;
      },
      open.socket);

  {
    std::unique_ptr<ControlSender> mine;
    auto slot = state.live_session.lock();
    // Unregisters only if the slot still holds this session, since a newer session may have
    // replaced it.
    if (slot && (*slot)->number == number) {
      mine = std::move((*slot)->sender);
      (*slot)->number = 0;
    }
  }
  // Reports "dropped" only when the server never sent "ended", including after a stop or a page
  // loss.
  if (!ended) channel.send(dropped_report());
  return {};
}

}  // namespace zorvane::tutor
