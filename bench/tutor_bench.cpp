// One audio block's round trip through the tutor relay (live_tutor_send → the session's socket
// → the fake server's echo → the channel) beside a Beast client talking straight to the same
// echo over its own socket; the two sides measured in turns (bench/paired.hpp).
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "bench/paired.hpp"
#include "native/shell/headless/headless_shell.hpp"
#include "tests/support/fake_product_server.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

using namespace zorvane;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

// Exits with status 1 after naming the failed step on stderr, instead of aborting.
void require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "tutor_bench: %s\n", what);
    std::exit(1);
  }
}

// 2,048 frames of 16 kHz PCM16, base64: the size of one microphone block.
std::string audio_block(int round) {
  // The round number prefix makes each block unique, so an echo can be matched to its own round;
  // padding with 'A' reaches 5464 characters, the base64 length of 4096 bytes (2,048 frames × 2
  // bytes, ceil(4096 / 3) × 4). For example, round 12 gives "12:" followed by 5461 'A's.
  std::string data = std::to_string(round) + ":";
  data.resize(5464, 'A');
  return data;
}

// The latest audio echo the relay delivered to the channel.
struct Echoes {
  // Guards last and ready, which the relay's thread writes and the benchmark thread reads.
  std::mutex mutex;
  std::condition_variable arrived;
  std::string last;
  bool ready = false;

  // Ignores anything that is not an object; "ready" sets the flag and "audio" replaces last with
  // its data. Waiters are notified after the lock is released, whatever the message type.
  MessageCallback callback() {
    return [this](std::string_view, const base::OrderedJson& m) {
      if (!m.is_object()) return;
      {
        std::lock_guard lock(mutex);
        const auto type = m.value("type", std::string());
        if (type == "ready") ready = true;
        if (type == "audio") last = m.value("data", std::string());
      }
      arrived.notify_all();
    };
  }
  // Waits up to 10 seconds for the predicate, which is checked under the mutex, and returns false
  // on timeout so require can fail the run.
  bool wait(const std::function<bool()>& done) {
    std::unique_lock lock(mutex);
    return arrived.wait_for(lock, std::chrono::seconds(10), done);
  }
};

// A blocking Beast client with its own io_context; every call is synchronous, so the context never
// needs to be run.
struct DirectSocket {
  asio::io_context ioc;
  websocket::stream<beast::tcp_stream> ws{ioc};

  DirectSocket(int port, const std::string& bearer) {
    asio::ip::tcp::resolver resolver(ioc);
    beast::get_lowest_layer(ws).connect(resolver.resolve("127.0.0.1", std::to_string(port)));
    // Disables Nagle's algorithm so small frames are not held back, which would inflate the direct
    // side's round trip.
    beast::get_lowest_layer(ws).socket().set_option(asio::ip::tcp::no_delay(true));
    // Sends the same authorization header the relay used, so both sockets speak for the same
    // account.
    ws.set_option(websocket::stream_base::decorator(
        [bearer](websocket::request_type& req) { req.set("authorization", bearer); }));
    ws.handshake("127.0.0.1:" + std::to_string(port), "/v1/ai/live");
    ws.text(true);
    // Consumes the server's reply to start, so later exchanges read only the echoes.
    exchange(R"({"type":"start"})");
  }
  // Exactly one write and one read, so each message must draw exactly one reply.
  std::string exchange(const std::string& text) {
    ws.write(asio::buffer(text));
    beast::flat_buffer buffer;
    ws.read(buffer);
    return beast::buffers_to_string(buffer.data());
  }
  // Errors on close are ignored; the benchmark is already done by the time this runs.
  ~DirectSocket() {
    beast::error_code ignored;
    ws.close(websocket::close_code::normal, ignored);
  }
};

void print_percentiles(const char* name, const std::vector<double>& ms) {
  // The percentiles are in milliseconds, so multiplying by 1000 prints microseconds.
  std::printf("  %s: p50 %.1f us, p99 %.1f us\n", name, bench::percentile(ms, 0.50) * 1000,
              bench::percentile(ms, 0.99) * 1000);
}

}  // namespace

int main() {
  test_support::XdgHome home;
  test_support::FakeProductServer server;
  test_support::ScopedEnv api("ZORVANE_API", server.url());
  HeadlessShell shell;
  // Setup must succeed before any command can be invoked.
  require(shell.setup().ok(), "setup failed");
  require(shell.invoke_wait("account_start_sign_in", R"({"email":"reader@example.org"})").kind ==
              Outcome::Kind::Ok,
          "sign-in start failed");
  require(
      shell.invoke_wait("account_verify_code", R"({"email":"reader@example.org","code":"123456"})")
              .kind == Outcome::Kind::Ok,
      "sign-in failed");

  Echoes echoes;
  // The returned future ends with the session; every channel message goes to echoes.
  auto session = shell.invoke("live_tutor", R"({"start":{}})", echoes.callback());
  // No audio is sent until the relay has reported ready.
  require(echoes.wait([&] { return echoes.ready; }), "the relay's session did not start");
  // The fake server recorded the relay's upgrade request, and the direct socket borrows its
  // bearer.
  const auto upgrades = server.requests_to("/v1/ai/live");
  require(!upgrades.empty() && upgrades[0].header("authorization"), "no bearer seen");
  DirectSocket direct(server.port(), *upgrades[0].header("authorization"));

  // Shared by both sides, so no block repeats anywhere in the benchmark.
  int round = 0;
  std::vector<double> relay_ms, direct_ms;
  // The time covers the invoke_wait returning and then this round's echo reaching the channel.
  auto relay = [&] {
    const std::string data = audio_block(++round);
    // The block holds only digits, a colon and 'A', so splicing it into a JSON string needs no
    // escaping.
    const std::string args = R"({"message":{"type":"audio","data":")" + data + R"("}})";
    double ms = bench::time_ms([&] {
      require(shell.invoke_wait("live_tutor_send", args).kind == Outcome::Kind::Ok, "send failed");
      // Matching on this round's data keeps a stale echo from an earlier round from ending the
      // wait.
      require(echoes.wait([&] { return echoes.last == data; }), "no echo through the relay");
    });
    relay_ms.push_back(ms);
    return ms;
  };
  auto straight = [&] {
    const std::string data = audio_block(++round);
    const std::string text = R"({"type":"audio","data":")" + data + R"("})";
    double ms = bench::time_ms(
        [&] { require(direct.exchange(text).find(data) != std::string::npos, "no direct echo"); });
    direct_ms.push_back(ms);
    return ms;
  };
  // A few rounds first so both sockets are warm.
  for (int i = 0; i < 20; ++i) {
    relay();
    straight();
  }
  // Warm-up samples are dropped so only the compared rounds reach the percentiles.
  relay_ms.clear();
  direct_ms.clear();
  bench::compare("audio block round trip (5.4 kB)", 2000, {"tutor relay", relay},
                 {"direct web socket", straight});
  // These percentiles come from every sample both lambdas pushed during compare.
  print_percentiles("tutor relay", relay_ms);
  print_percentiles("direct web socket", direct_ms);

  // After stop, the session's future must become ready within 10 seconds or the benchmark fails.
  require(shell.invoke_wait("live_tutor_stop").kind == Outcome::Kind::Ok, "stop failed");
  require(session.wait_for(std::chrono::seconds(10)) == std::future_status::ready,
          "the session did not end");
  return 0;
}
