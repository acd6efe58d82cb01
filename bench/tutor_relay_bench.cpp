// The tutor's audio round trip through the relay beside a direct web socket to the same fake
// server, the two alternating run by run: a 100 ms microphone chunk (16 kHz PCM16 in base64)
// sent with live_tutor_send and echoed back on the live_tutor channel, beside the same frame
// written on a plain web socket and its echo read back.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

#include "base/crypto.hpp"
#include "native/headless_shell.hpp"
#include "native/secrets/memory_store.hpp"
#include "native/state.hpp"
#include "tests/support/fake_product_server.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

using namespace zorvane;
namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// Nearest rank with rounding: index = p × (n − 1) + 0.5, truncated. With n = 1000, p = 0.99 gives
// 989.51, so index 989, and p = 0.5 gives index 500.
double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5)];
}

// The echoes the relay delivered so far.
struct Echoes {
  std::mutex mutex;
  std::condition_variable changed;
  int audio = 0;
  bool ready = false;

  MessageCallback callback() {
    return [this](std::string_view, const base::OrderedJson& m) {
      {
        std::lock_guard lock(mutex);
        // A message that is not an object yields an empty type and only wakes the waiters.
        const std::string type = m.is_object() ? m.value("type", "") : "";
        if (type == "ready") ready = true;
        if (type == "audio") ++audio;
      }
      changed.notify_all();
    };
  }
  bool wait(const std::function<bool()>& done) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(10), done);
  }
};

struct HostPort {
  std::string host, port;
};

HostPort host_port(const std::string& url) {
  const auto rest = url.substr(url.find("://") + 3);
  const auto colon = rest.rfind(':');
  return {rest.substr(0, colon), rest.substr(colon + 1)};
}

// One HTTP/1.1 request on a new connection with its own io_context; the response body is parsed as
// JSON, and nlohmann throws if it is not JSON.
nlohmann::json post(const HostPort& at, const std::string& target, const nlohmann::json& body) {
  asio::io_context io;
  beast::tcp_stream stream(io);
  stream.connect(tcp::resolver(io).resolve(at.host, at.port));
  beast::http::request<beast::http::string_body> req{beast::http::verb::post, target, 11};
  req.set(beast::http::field::host, at.host);
  req.set(beast::http::field::content_type, "application/json");
  req.body() = body.dump();
  req.prepare_payload();
  beast::http::write(stream, req);
  beast::flat_buffer buffer;
  beast::http::response<beast::http::string_body> res;
  beast::http::read(stream, buffer, res);
  return nlohmann::json::parse(res.body());
}

}  // namespace

int main(int argc, char** argv) {
  // atoi yields 0 for text that is not a number, so a missing, zero or negative argument falls
  // back to 1000 rounds.
  const int given = argc > 1 ? std::atoi(argv[1]) : 0;
  const int rounds = given > 0 ? given : 1000;
  test_support::XdgHome home;
  test_support::FakeProductServer server;
  test_support::ScopedEnv api("ZORVANE_API", server.url());
  HeadlessShell shell;
  if (!shell.setup()) return 1;
  // Replaced before signing in, so the sign-in calls below use the in-memory store.
  shell.app().state()->secrets = std::make_shared<secrets::MemorySecretStore>();
  // Deliberately left open: the first call appends "}" and the second appends the code before
  // closing it.
  const std::string email = R"({"email":"reader@example.org")";
  if (shell.invoke_wait("account_start_sign_in", email + "}").kind != Outcome::Kind::Ok ||
      shell.invoke_wait("account_verify_code", email + R"(,"code":"123456"})").kind !=
          Outcome::Kind::Ok) {
    std::fprintf(stderr, "signing in failed\n");
    return 1;
  }

  // 3200 bytes is 100 ms of 16 kHz PCM16 (16000 × 0.1 × 2), which becomes 4268 base64 characters;
  // both sides send this same frame.
  const std::string audio =
      nlohmann::json{{"type", "audio"}, {"data", base::base64_encode(std::string(3200, '\x11'))}}
          .dump();
  // The relay command wraps the frame as the value of "message".
  const std::string send_args = R"({"message":)" + audio + "}";

  Echoes echoes;
  auto session = shell.invoke("live_tutor", R"({"start":{}})", echoes.callback());
  if (!echoes.wait([&] { return echoes.ready; })) {
    std::fprintf(stderr, "the relayed session never became ready\n");
    return 1;
  }

  // The reference: the same fake's socket, opened directly with a token of the same account.
  const HostPort at = host_port(server.url());
  post(at, "/v1/auth/start", {{"email", "reader@example.org"}});
  // The direct socket's own token, for the same account; a reply without access_token leaves the
  // token empty.
  const std::string token = post(at, "/v1/auth/verify",
                                 {{"email", "reader@example.org"}, {"code", "123456"}})
                                .value("access_token", "");
  asio::io_context io;
  beast::websocket::stream<beast::tcp_stream> ws(io);
  beast::get_lowest_layer(ws).connect(tcp::resolver(io).resolve(at.host, at.port));
  // Nagle's algorithm is off, so small frames go out at once.
  beast::get_lowest_layer(ws).socket().set_option(tcp::no_delay(true));
  ws.set_option(beast::websocket::stream_base::decorator(
      [&](beast::websocket::request_type& req) { req.set("authorization", "Bearer " + token); }));
  ws.handshake(at.host + ":" + at.port, "/v1/ai/live");
  ws.text(true);
  ws.write(asio::buffer(std::string(R"({"type":"start"})")));
  beast::flat_buffer buffer;
  ws.read(buffer);  // ready
  // Cleared so the first timed read starts with an empty buffer.
  buffer.clear();

  // The count is read under the mutex before sending, so only an echo that arrives after this send
  // can satisfy the wait; a 10-second timeout aborts.
  auto relayed = [&] {
    int before = 0;
    {
      std::lock_guard lock(echoes.mutex);
      before = echoes.audio;
    }
    const auto start = Clock::now();
    shell.invoke_wait("live_tutor_send", send_args);
    if (!echoes.wait([&] { return echoes.audio > before; })) std::abort();
    // Microseconds, unlike tutor_bench's milliseconds.
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
  };
  auto direct = [&] {
    const auto start = Clock::now();
    ws.write(asio::buffer(audio));
    ws.read(buffer);
    // Without clearing, the flat_buffer would keep accumulating every echo across rounds.
    buffer.clear();
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
  };

  // Twenty untimed rounds per side warm up both paths; their times are discarded.
  for (int i = 0; i < 20; ++i) {
    relayed();
    direct();
  }
  std::vector<double> ours, reference;
  // The order alternates each round (relayed first on even rounds, direct first on odd ones), so
  // neither side always goes first.
  for (int i = 0; i < rounds; ++i) {
    if (i % 2 == 0) {
      ours.push_back(relayed());
      reference.push_back(direct());
    } else {
      reference.push_back(direct());
      ours.push_back(relayed());
    }
  }
  // audio.size() is the whole JSON frame, not only its base64 data.
  std::printf("tutor audio round trip, %zu-byte frame (%d runs, alternating):\n", audio.size(),
              rounds);
  std::printf("  live_tutor_send -> relay -> echo -> channel  p50 %8.1f us  p99 %8.1f us\n",
              percentile(ours, 0.5), percentile(ours, 0.99));
  std::printf("  direct web socket write -> echo read          p50 %8.1f us  p99 %8.1f us\n",
              percentile(reference, 0.5), percentile(reference, 0.99));
  // A difference of percentiles, not the percentile of per-round differences.
  std::printf("  added by the relay                             p50 %8.1f us  p99 %8.1f us\n",
              percentile(ours, 0.5) - percentile(reference, 0.5),
              percentile(ours, 0.99) - percentile(reference, 0.99));

  shell.invoke_wait("live_tutor_stop");
  // A session that has not ended 10 seconds after stop makes the exit status 1.
  if (session.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return 1;
  return 0;
}
