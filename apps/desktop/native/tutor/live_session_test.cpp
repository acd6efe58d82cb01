// The live tutor against the fake product server's socket, through the dispatcher.
#include "native/tutor/live_session.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>

#include "native/core/runtime.hpp"
#include "native/core/settings.hpp"
#include "native/secrets/memory_store.hpp"
#include "native/shell/headless/headless_shell.hpp"
#include "native/shell/page_queue.hpp"
#include "tests/support/fake_product_server.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tls_front.hpp"
#include "tests/support/wait_until.hpp"

namespace zorvane::tutor {
namespace {

using Kind = Outcome::Kind;
using test_support::FakeProductServer;
using Action = FakeProductServer::TutorAction;
using Sessions = std::vector<std::vector<std::string>>;

// These are compact dumps, compared byte for byte with what reaches the page and what the fake
// server records, so key order and spacing must match exactly.
const std::string kReady = R"({"type":"ready"})";
// The session's own end report: it is relayed last when the session ends without the server's
// "ended", for example after a stop, a close, a dropped connection or a newer session.
const std::string kDropped = R"({"type":"ended","reason":"dropped","message":""})";
// The frame the session sends the server when it stops; in the server's record it always comes
// before "<close>" and "<gone>".
const std::string kStop = R"({"type":"stop"})";

// A session stopped before it registered sends its stop at once: the server's greeting may
// or may not have come in before that, and the end is always the dropped report.
bool stopped_at_registration(const std::vector<std::string>& events) {
  // The comparison is exact: any relayed server message after "ready" makes this false.
  return events == std::vector<std::string>{kDropped} ||
         events == std::vector<std::string>{kReady, kDropped};
}

TEST(LiveSocketUrl, SchemesBecomeSocketSchemes) {
  const struct {
    const char* base;
    const char* url;
  } cases[] = {
      {"http://127.0.0.1:8080/", "ws://127.0.0.1:8080/v1/ai/live"},
      {"https://api.example.org/base//", "wss://api.example.org/base/v1/ai/live"},
      {"HTTPS://api.example.org", "HTTPS://api.example.org/v1/ai/live"},
      {"api.example.org", "api.example.org/v1/ai/live"},
      {"ftp://x", "ftp://x/v1/ai/live"},
  };
  // Streaming the base names the failing case in the assertion's message.
  for (const auto& c : cases) EXPECT_EQ(live_socket_url(c.base), c.url) << c.base;
}

// A free loopback port: nothing listens there (connections are refused), or a socket
// listens that never reads, so connections open but the handshake is never answered.
class LoopbackPort {
 public:
  // The zeroed address leaves port 0, so bind takes a free port, which getsockname then reads back
  // into addr.
  explicit LoopbackPort(bool listening) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        (listening && ::listen(fd_, 4) != 0) ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      throw std::runtime_error("no loopback port");
    }
    port_ = ntohs(addr.sin_port);
    // Closing right after bind leaves a port that nothing listens on, so connections to it are
    // refused; -1 tells the destructor there is nothing left to close.
    if (!listening) ::close(std::exchange(fd_, -1));
  }
  ~LoopbackPort() {
    if (fd_ >= 0) ::close(fd_);
  }
  LoopbackPort(const LoopbackPort&) = delete;
  LoopbackPort& operator=(const LoopbackPort&) = delete;
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_;
  int port_ = 0;
};

// One session's channel messages, compact, with a wait for a count.
struct Events {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> messages;

  // The lambda captures this, so the Events must outlive any session or channel holding the
  // callback. It notifies after the lock is released, so a woken waiter does not block on the
  // mutex at once.
  MessageCallback callback() {
    return [this](std::string_view, const base::OrderedJson& m) {
      {
        std::lock_guard lock(mutex);
        messages.push_back(m.dump());
      }
      changed.notify_all();
    };
  }
  // The count is a total, not a number of new messages: wait_for(5) after wait_for(1) waits for
  // four more. After 10 seconds it returns false, so an ASSERT_TRUE fails instead of hanging.
  bool wait_for(std::size_t count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(10),
                            [&] { return messages.size() >= count; });
  }
  // This returns a copy taken under the lock, so callers can compare it while the session still
  // appends.
  std::vector<std::string> all() {
    std::lock_guard lock(mutex);
    return messages;
  }
};

// Members are built in declaration order: the temporary home, then the fake server, then
// ZORVANE_API set to its URL, then the shell. They are destroyed in reverse, so the shell goes
// first.
class LiveTutor : public ::testing::Test {
 public:
  // state().secrets is pointed at the in-memory store that the fixture also holds.
  void SetUp() override {
    ASSERT_TRUE(shell_.setup().ok());
    state().secrets = store_;
  }
  AppState& state() { return *shell_.app().state(); }
  // Sign-in takes two dispatcher calls, and both must return Ok. Without it, starting the tutor
  // fails as signed_out, as SignedOutOrOfflineBeforeAnythingIsRelayed shows.
  void sign_in() {
    ASSERT_EQ(shell_.invoke_wait("account_start_sign_in", R"({"email":"reader@example.org"})").kind,
              Kind::Ok);
    ASSERT_EQ(
        shell_
            .invoke_wait("account_verify_code", R"({"email":"reader@example.org","code":"123456"})")
            .kind,
        Kind::Ok);
  }
  // live_tutor runs asynchronously with {"start": <start>}, and the callback is the session's
  // channel, so every relayed message lands in events. The future is ready once the session has
  // ended or failed. With the default, the server records {"book":"B","type":"start"}.
  std::future<Outcome> start(Events& events, const std::string& start = R"({"book":"B"})") {
    return shell_.invoke("live_tutor", R"({"start":)" + start + "}", events.callback());
  }
  Outcome call(std::string_view name, const std::string& args = "{}") {
    return shell_.invoke_wait(name, args);
  }
  // The message is spliced in as raw JSON and sent on re-serialized, so its spacing is lost:
  // {"type" : "look", "page": 3} reaches the server as {"page":3,"type":"look"}.
  void send(const std::string& message) {
    ASSERT_EQ(call("live_tutor_send", R"({"message":)" + message + "}").kind, Kind::Ok);
  }
  // connection indexes the sockets in the order the server recorded them, across the whole
  // fixture. A match needs the full frame list, including the "<close>" and "<gone>" markers when
  // given.
  bool server_sees(std::size_t connection, const std::vector<std::string>& frames) {
    return server_.wait_for_tutor(
        [&](const Sessions& s) { return s.size() > connection && s[connection] == frames; });
  }
  // This waits at most 20 seconds. On timeout it returns a default Outcome instead of blocking, so
  // the caller's kind check then fails.
  static Outcome done(std::future<Outcome>& f) {
    if (f.wait_for(std::chrono::seconds(20)) != std::future_status::ready) return {};
    return f.get();
  }

  test_support::XdgHome home_;
  FakeProductServer server_;
  // Points the API base at the fake server before shell_ is built.
  test_support::ScopedEnv api_{"ZORVANE_API", server_.url()};
  std::shared_ptr<secrets::MemorySecretStore> store_ =
      std::make_shared<secrets::MemorySecretStore>();
  HeadlessShell shell_;
};

// The server answers tune with one message and look with two, and sends the audio frame back, so
// after "ready" five events are expected before the stop.
TEST_F(LiveTutor, ReadyTuneLookAudioBothWaysThenStop) {
  sign_in();
  server_.on_tutor_message("tune", {{Action::Kind::Text, R"({"type":"said","text":"Bonjour"})"}});
  server_.on_tutor_message("look", {{Action::Kind::Text, R"({"type":"heard","text":"page 3"})"},
                                    {Action::Kind::Text, R"({"type":"turnComplete"})"}});
  // Whatever the server sends once the stop went out is not relayed: the end is "dropped".
  server_.on_tutor_message("stop",
                           {{Action::Kind::Text, R"({"type":"ended","reason":"stopped"})"}});
  Events events;
  // The start's "type":"x" does not survive: the server records "type":"start" together with the
  // other keys.
  auto session = start(events, R"({"type":"x","voice":"Kore","book":{"title":"B"}})");
  ASSERT_TRUE(events.wait_for(1));
  send(R"({"type":"tune","speed":1.2})");
  send(R"({"type" : "look", "page": 3})");
  send(R"({"type":"audio","data":"AAEC"})");
  // These five are ready, said, heard, turnComplete and the audio frame sent back.
  ASSERT_TRUE(events.wait_for(5));
  ASSERT_EQ(call("live_tutor_stop").kind, Kind::Ok);
  auto out = done(session);
  ASSERT_EQ(out.kind, Kind::Ok) << out.value.dump();
  // A session that ends by a stop resolves Ok with a null value.
  EXPECT_TRUE(out.value.is_null());
  EXPECT_EQ(events.all(), (std::vector<std::string>{
                              kReady, R"({"type":"said","text":"Bonjour"})",
                              R"({"type":"heard","text":"page 3"})", R"({"type":"turnComplete"})",
                              R"({"data":"AAEC","type":"audio"})", kDropped}));
  EXPECT_TRUE(server_sees(0, {R"({"book":{"title":"B"},"type":"start","voice":"Kore"})",
                              R"({"speed":1.2,"type":"tune"})", R"({"page":3,"type":"look"})",
                              R"({"data":"AAEC","type":"audio"})", kStop, "<close>", "<gone>"}))
      << ::testing::PrintToString(server_.tutor_sessions());
  // Exactly one upgrade request was made. It carries a token the server accepts, and no
  // app-version or subprotocol header.
  auto upgrade = server_.requests_to("/v1/ai/live");
  ASSERT_EQ(upgrade.size(), 1u);
  EXPECT_TRUE(server_.account_token_valid(*upgrade[0].header("authorization")));
  EXPECT_FALSE(upgrade[0].header("x-app-version"));
  EXPECT_FALSE(upgrade[0].header("sec-websocket-protocol"));
  // The slot is empty again: a message now is dropped.
  send(R"({"type":"late"})");
  auto slot = state().live_session.lock();
  ASSERT_TRUE(slot.ok());
  // The slot's sender is emptied once the session has ended.
  EXPECT_FALSE((*slot)->sender);
}

// The front end's channel once its page has gone (reloaded): it takes `left` messages, then
// reports every delivery as failed.
class PageThatGoes final : public base::ipc::Channel {
 public:
  explicit PageThatGoes(int left) : left_(left) {}
  bool send(const base::OrderedJson& message) override {
    // fetch_sub returns the value from before the decrement. With left 1, the first send sees 1
    // and delivers, and the second sees 0 and fails. The count keeps falling below zero, so every
    // later send fails too.
    if (left_.fetch_sub(1) <= 0) return false;
    deliver_(std::string_view(), message);
    return true;
  }
  Events delivered;

 private:
  std::atomic<int> left_;
  // delivered is declared before deliver_, so it is built before its callback is taken here.
  MessageCallback deliver_ = delivered.callback();
};

// Nobody hears a session whose page is gone: the next server message it cannot deliver
// ends it as a stop would, without waiting for the server to end it.
TEST_F(LiveTutor, ASessionWhosePageIsGoneEndsAtItsFirstUndeliveredMessage) {
  sign_in();
  // One delivery is allowed, and the server's "ready" uses it.
  PageThatGoes page(1);
  std::promise<AppResult<void>> ran;
  std::thread session([&] {
    // The session runs directly on its own thread, with the test's channel in place of the
    // dispatcher's.
    ran.set_value(run_live_session(state(), base::Json{{"book", "B"}}, page));
  });
  ASSERT_TRUE(page.delivered.wait_for(1));    // "ready": registered and relaying
  send(R"({"type":"audio","data":"AAEC"})");  // its echo finds no page
  auto result = ran.get_future();
  // If the session has not ended within 10 seconds, a stop ends it so the join below cannot hang;
  // the assertion after the join still reports the failure.
  const bool ended = result.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  if (!ended) {
    ASSERT_EQ(call("live_tutor_stop").kind, Kind::Ok);
  }
  session.join();
  ASSERT_TRUE(ended);
  EXPECT_TRUE(result.get().ok());
  EXPECT_EQ(page.delivered.all(), std::vector<std::string>{kReady});
  // The server sees a stop right after the audio frame, with no stop sent by the test.
  EXPECT_TRUE(server_sees(0, {R"({"book":"B","type":"start"})", R"({"data":"AAEC","type":"audio"})",
                              kStop, "<close>", "<gone>"}))
      << ::testing::PrintToString(server_.tutor_sessions());
  EXPECT_FALSE((*state().live_session.lock())->sender);
}

// The page that started a session goes (reloaded, navigated away, its window closed) while
// the server says nothing: the session stops and closes its socket at once, not when the
// server next speaks. One whose page went while it connected ends as soon as it has started.
// A session of the page that came next is not touched.
TEST_F(LiveTutor, ASessionEndsWithThePageThatStartedItWhileTheServerIsQuiet) {
  const struct {
    const char* name;
    bool while_connecting;
  } cases[] = {{"page gone while relaying", false}, {"page gone while connecting", true}};
  sign_in();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto pages = std::make_shared<shell::PageQueue>();
    // Sockets accumulate across cases, so this is the index of this case's first socket.
    const std::size_t first = server_.tutor_sessions().size();
    // Holding the accept keeps the session connecting until the page has gone.
    if (c.while_connecting) server_.hold_next_tutor_accept();
    // 7 and the queue's current page tie this channel to the page that is about to go.
    shell::PageChannel old_page(pages, 7, pages->page());
    std::promise<AppResult<void>> ran;
    std::thread session([&] {
      ran.set_value(run_live_session(state(), base::Json{{"book", "B"}}, old_page));
    });
    // Relaying once the server's greeting has reached the page.
    const auto greeted = [&] {
      // drain empties the queue, so each call waits for a new message, such as the next session's
      // greeting.
      return test_support::wait_until([&] { return !pages->drain().empty(); });
    };
    if (c.while_connecting) {
      // The connection is recorded when it is accepted, even while its handshake is held.
      ASSERT_TRUE(server_.wait_for_tutor([&](const Sessions& s) { return s.size() > first; }));
    } else {
      ASSERT_TRUE(greeted());
    }
    pages->page_gone();
    // Released only after the page has gone, so the session finishes its handshake with no page
    // and must stop right after its start frame.
    if (c.while_connecting) server_.release_tutor_accept();
    const bool ended =
        server_sees(first, {R"({"book":"B","type":"start"})", kStop, "<close>", "<gone>"});
    if (!ended) {
      ASSERT_EQ(call("live_tutor_stop").kind, Kind::Ok);  // lets the session's thread end
    }
    session.join();
    ASSERT_TRUE(ended) << ::testing::PrintToString(server_.tutor_sessions());
    EXPECT_TRUE(ran.get_future().get().ok());
    EXPECT_FALSE((*state().live_session.lock())->sender);

    // The queue's page is now the newer one, so this session must keep running.
    shell::PageChannel new_page(pages, 7, pages->page());
    std::promise<AppResult<void>> next_ran;
    std::thread next([&] {
      next_ran.set_value(run_live_session(state(), base::Json{{"book", "B"}}, new_page));
    });
    ASSERT_TRUE(greeted());
    send(R"({"type":"look"})");
    EXPECT_TRUE(server_sees(first + 1, {R"({"book":"B","type":"start"})", R"({"type":"look"})"}));
    ASSERT_EQ(call("live_tutor_stop").kind, Kind::Ok);
    next.join();
    EXPECT_TRUE(next_ran.get_future().get().ok());
  }
}

// Whether Nagle's algorithm is off on this process's TCP socket from local port `port` to
// `peer_port`; nullopt when no such socket is open.
std::optional<bool> no_delay_from(int port, int peer_port) {
  // This reads the Linux /proc/self/fd listing. Entries that are not open IPv4 sockets with a
  // peer, including the listing's own descriptor, fail a check and are skipped.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::atoi(entry.path().filename().c_str());
    sockaddr_in local{}, peer{};
    socklen_t local_size = sizeof local, peer_size = sizeof peer;
    // The fake server's accepted end is open in this process too, with the ports swapped. Matching
    // the local port to the client's port and the peer to the server's port picks out the
    // session's end.
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_size) != 0 ||
        ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_size) != 0 ||
        local.sin_family != AF_INET || ntohs(local.sin_port) != port ||
        ntohs(peer.sin_port) != peer_port) {
      continue;
    }
    int on = 0;
    socklen_t size = sizeof on;
    // The first matching socket whose option can be read decides the result.
    if (::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, &size) == 0) return on != 0;
  }
  return std::nullopt;
}

// A 100 ms microphone chunk is larger than one masked write: with Nagle's algorithm on, every
// echo waited for the server's delayed acknowledgement, 40 ms or more each time. The session's
// own socket says whether the algorithm is off.
TEST_F(LiveTutor, MicrophoneChunksAreNotHeldBackByNagle) {
  sign_in();
  Events events;
  auto session = start(events);
  ASSERT_TRUE(events.wait_for(1));
  // This is a 4268-character payload inside an audio frame, sent back by the server as the second
  // event.
  const std::string chunk = R"({"type":"audio","data":")" + std::string(4268, 'A') + R"("})";
  send(chunk);
  ASSERT_TRUE(events.wait_for(2));
  // These are the session's local ports as the server saw them; one socket is expected.
  const auto ports = server_.tutor_client_ports();
  ASSERT_EQ(ports.size(), 1u);
  EXPECT_EQ(no_delay_from(ports[0], server_.port()), std::optional<bool>(true));
  ASSERT_EQ(call("live_tutor_stop").kind, Kind::Ok);
  EXPECT_EQ(done(session).kind, Kind::Ok);
}

TEST_F(LiveTutor, ServerEndsOrDrops) {
  const struct {
    const char* name;
    std::vector<Action> after_start;
    std::vector<std::string> events;
  } cases[] = {
      {"ended then close: no dropped report; bad frames skipped, arrays relayed",
       {{Action::Kind::Text, kReady},
        {Action::Kind::Text, "not json"},
        {Action::Kind::Text, "{\"a\":1} x"},
        {Action::Kind::Text, "[1,2] \n"},
        {Action::Kind::Binary, "\x01\x02"},
        {Action::Kind::Ping, ""},
        {Action::Kind::Text, R"({"type":"ended","reason":"time"})"},
        {Action::Kind::Text, R"({"type":"said","text":"after"})"},
        {Action::Kind::Close, ""}},
       {kReady, "[1,2]", R"({"type":"ended","reason":"time"})",
        R"({"type":"said","text":"after"})"}},
      {"closed without ended",
       {{Action::Kind::Text, kReady}, {Action::Kind::Close, ""}},
       {kReady, kDropped}},
      {"connection dropped",
       {{Action::Kind::Text, kReady}, {Action::Kind::Drop, ""}},
       {kReady, kDropped}},
  };
  sign_in();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.on_tutor_message("start", c.after_start);
    Events events;
    // With "null" as the start, the server records a bare {"type":"start"}, as checked after the
    // loop.
    auto session = start(events, "null");
    // Each case's script ends the session from the server's side, so no stop is needed.
    auto out = done(session);
    ASSERT_EQ(out.kind, Kind::Ok) << out.value.dump();
    EXPECT_TRUE(out.value.is_null());
    EXPECT_EQ(events.all(), c.events);
    EXPECT_FALSE((*state().live_session.lock())->sender);
  }
  // [0][0] is the first frame of the fixture's first socket, from the first case.
  EXPECT_EQ(server_.tutor_sessions()[0][0], R"({"type":"start"})");
}

TEST_F(LiveTutor, ANewerSessionEndsTheOlderOne) {
  sign_in();
  Events first, second;
  auto a = start(first);
  ASSERT_TRUE(first.wait_for(1));
  // Registering the second session stops the first, which the test never stopped.
  auto b = start(second);
  ASSERT_TRUE(second.wait_for(1));
  auto out = done(a);
  ASSERT_EQ(out.kind, Kind::Ok);
  EXPECT_EQ(first.all(), (std::vector<std::string>{kReady, kDropped}));
  EXPECT_TRUE(server_sees(0, {R"({"book":"B","type":"start"})", kStop, "<close>", "<gone>"}));
  // A send now reaches only the newer session, socket 1.
  send(R"({"type":"look"})");
  EXPECT_TRUE(server_sees(1, {R"({"book":"B","type":"start"})", R"({"type":"look"})"}));
  ASSERT_EQ(call("live_tutor_stop").kind, Kind::Ok);
  EXPECT_EQ(done(b).kind, Kind::Ok);
  EXPECT_EQ(second.all(), (std::vector<std::string>{kReady, kDropped}));
}

// The stop arrives while the session waits for a worker, or while its handshake is held;
// it ends that session once it registers, and not the next one.
TEST_F(LiveTutor, AStopReachesASessionStillConnectingButNoLaterOne) {
  struct Arrangement {
    const char* name;
    // Each arrangement holds the session at a different point; release must let it finish
    // connecting.
    std::function<void(LiveTutor&)> hold;     // before the session is asked for
    std::function<void(LiveTutor&)> reached;  // waits until the session is held
    std::function<void(LiveTutor&)> release;
  };
  // The promise can be set only once, so only the first case may use it; each blocker task holds
  // its own copy of the shared future.
  std::promise<void> workers_free;
  std::shared_future<void> freed = workers_free.get_future().share();
  const Arrangement cases[] = {
      {"waiting for a worker",
       [&](LiveTutor& t) {
         // 2 × max(2, hardware threads) blocking tasks keep the runtime's workers busy, so the
         // session's task waits for one; max also covers hardware_concurrency returning 0.
         for (unsigned i = 0; i < 2 * std::max(2u, std::thread::hardware_concurrency()); ++i)
           t.shell_.app().runtime().spawn([freed] { freed.wait(); });
       },
       [](LiveTutor&) {}, [&](LiveTutor&) { workers_free.set_value(); }},
      {"held at the handshake", [](LiveTutor& t) { t.server_.hold_next_tutor_accept(); },
       [](LiveTutor& t) {
         // A new recorded connection means the accept is being held.
         const std::size_t seen = t.server_.tutor_sessions().size();
         ASSERT_TRUE(t.server_.wait_for_tutor([&](const Sessions& s) { return s.size() > seen; }));
       },
       [](LiveTutor& t) { t.server_.release_tutor_accept(); }},
  };
  sign_in();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t first = server_.tutor_sessions().size();
    c.hold(*this);
    Events stopped;
    auto a = start(stopped);
    c.reached(*this);
    // The stop comes before the session has registered, so no session is there to take it yet.
    ASSERT_EQ(call("live_tutor_stop").kind, Kind::Ok);
    c.release(*this);
    ASSERT_EQ(done(a).kind, Kind::Ok);
    // Once released, the session registers, finds the pending stop and stops at once.
    EXPECT_TRUE(stopped_at_registration(stopped.all())) << ::testing::PrintToString(stopped.all());
    EXPECT_TRUE(server_sees(first, {R"({"book":"B","type":"start"})", kStop, "<close>", "<gone>"}));

    // A later session shows the pending stop was used up and not kept.
    Events later;
    auto b = start(later);
    ASSERT_TRUE(later.wait_for(1));
    send(R"({"type":"tune"})");
    EXPECT_TRUE(server_sees(first + 1, {R"({"book":"B","type":"start"})", R"({"type":"tune"})"}));
    ASSERT_EQ(call("live_tutor_stop").kind, Kind::Ok);
    EXPECT_EQ(done(b).kind, Kind::Ok);
  }
}

// The older session is held at its handshake while a newer one registers; the newer one is
// still running, or already over, when the older one comes to register.
TEST_F(LiveTutor, AnOlderSessionRegisteringAfterANewerOneEndsItself) {
  const struct {
    const char* name;
    bool newer_over;
  } cases[] = {{"newer still running", false}, {"newer already over", true}};
  sign_in();
  // A "bye" from the page makes the server close, which ends the newer session with kDropped.
  server_.on_tutor_message("bye", {{Action::Kind::Close, ""}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t first = server_.tutor_sessions().size();
    server_.hold_next_tutor_accept();
    Events older, newer;
    auto a = start(older);
    // The older session's connection is held; hold_next_tutor_accept holds only this one, so the
    // newer session can connect.
    ASSERT_TRUE(server_.wait_for_tutor([&](const Sessions& s) { return s.size() == first + 1; }));
    auto b = start(newer);
    ASSERT_TRUE(newer.wait_for(1));
    if (c.newer_over) {
      send(R"({"type":"bye"})");
      ASSERT_EQ(done(b).kind, Kind::Ok);
      EXPECT_EQ(newer.all(), (std::vector<std::string>{kReady, kDropped}));
    }
    // The older session can only register now, after the newer one. It must stop itself whether
    // the newer one is running or over.
    server_.release_tutor_accept();
    ASSERT_EQ(done(a).kind, Kind::Ok);
    EXPECT_TRUE(stopped_at_registration(older.all())) << ::testing::PrintToString(older.all());
    EXPECT_TRUE(server_sees(first, {R"({"book":"B","type":"start"})", kStop, "<close>", "<gone>"}));
    // The newer session was not disturbed by the older one's end.
    if (!c.newer_over) {
      send(R"({"type":"look"})");
      EXPECT_TRUE(server_sees(first + 1, {R"({"book":"B","type":"start"})", R"({"type":"look"})"}));
      ASSERT_EQ(call("live_tutor_stop").kind, Kind::Ok);
      EXPECT_EQ(done(b).kind, Kind::Ok);
    }
    EXPECT_FALSE((*state().live_session.lock())->sender);
  }
}

// Quitting must not wait for the server to end a running session.
TEST_F(LiveTutor, ShuttingDownEndsARunningSession) {
  sign_in();
  Events events;
  auto session = start(events);
  ASSERT_TRUE(events.wait_for(1));
  std::promise<void> shut;
  auto finished = shut.get_future();
  // Shutdown runs on its own thread, so a shutdown that hangs cannot block the test.
  std::thread quitting([&] {
    shell_.app().shutdown();
    shut.set_value();
  });
  const bool ended = finished.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  if (!ended) {
    // A stop ends the session, so the shutdown can finish and quitting.join() returns; the
    // assertion below still fails.
    ASSERT_EQ(call("live_tutor_stop").kind, Kind::Ok);  // lets the join finish
  }
  quitting.join();
  ASSERT_TRUE(ended);
  EXPECT_EQ(events.all(), (std::vector<std::string>{kReady, kDropped}));
  EXPECT_TRUE(server_sees(0, {R"({"book":"B","type":"start"})", kStop, "<close>", "<gone>"}));
}

TEST_F(LiveTutor, StartFailures) {
  using test_support::ScriptedResponse;
  const struct {
    const char* name;
    std::function<void(LiveTutor&)> arrange;
    std::string record;
    std::size_t refreshes;
  } cases[] = {
      {"own key, even when an update is required",
       [](LiveTutor& t) {
         // An update is required and the own key is chosen: the own-key refusal is reported, and
         // no socket is opened.
         t.state().update_required = true;
         ASSERT_TRUE(update_settings(t.state(), [](Settings& s) { s.ai.useOwnKey = true; }).ok());
       },
       R"({"kind":"unsupported","message":"The tutor works with Zorvane's AI. Choose it in Settings → AI.","retryable":false})",
       0},
      {"update required", [](LiveTutor& t) { t.state().update_required = true; },
       R"({"kind":"update_required","message":"This version of Zorvane needs an update. Reading still works; AI and sync start again once it's updated.","retryable":false})",
       0},
      {"refused with an HTML body",
       [](LiveTutor& t) {
         // A 503 with an HTML body gives a generic retryable provider error, not the body.
         t.server_.answer_once("GET", "/v1/ai/live",
                               ScriptedResponse::text(503, "<html>down</html>", "text/html"));
       },
       R"({"kind":"provider","message":"The tutor couldn't start.","retryable":true})", 0},
      {"voice quota",
       [](LiveTutor& t) {
         t.server_.answer_once(
             "GET", "/v1/ai/live",
             FakeProductServer::error(403, "voice_quota_exceeded", "No minutes left."));
       },
       R"({"kind":"voice_quota_exceeded","message":"No minutes left.","retryable":false})", 0},
      {"401 twice: one renewal, then signed out",
       [](LiveTutor& t) {
         // Two 401s are queued. The first makes one token renewal happen, and the second, after
         // renewal, is reported with its own message as signed_out.
         t.server_.answer_once("GET", "/v1/ai/live",
                               FakeProductServer::error(401, "signed_out", "x"));
         t.server_.answer_once(
             "GET", "/v1/ai/live",
             FakeProductServer::error(401, "signed_out", "Please sign in again."));
       },
       R"({"kind":"signed_out","message":"Please sign in again.","retryable":false})", 1},
      {"no scheme", [](LiveTutor&) { ::setenv("ZORVANE_API", "127.0.0.1:9", 1); },
       R"({"kind":"offline",)", 0},
  };
  sign_in();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Counters accumulate across cases, so each case compares against its own starting counts.
    auto refreshes = server_.requests_to("/v1/auth/refresh").size();
    auto sockets = server_.tutor_sessions().size();
    c.arrange(*this);
    Events events;
    auto f = start(events);
    auto out = done(f);
    ASSERT_EQ(out.kind, Kind::Error);
    // starts_with lets the no-scheme case check just its prefix, while the others match the whole
    // record.
    EXPECT_TRUE(out.value.dump().starts_with(c.record)) << out.value.dump();
    EXPECT_TRUE(events.all().empty());
    EXPECT_EQ(server_.requests_to("/v1/auth/refresh").size() - refreshes, c.refreshes);
    // A failed start records no socket on the server.
    EXPECT_EQ(server_.tutor_sessions().size(), sockets);
    // This undoes any case's arrangement before the next case runs.
    state().update_required = false;
    ASSERT_TRUE(update_settings(state(), [](Settings& s) { s.ai.useOwnKey = false; }).ok());
    ::setenv("ZORVANE_API", server_.url().c_str(), 1);
  }
}

TEST_F(LiveTutor, ARenewedTokenOpensTheSocketAfterOne401) {
  sign_in();
  // The server now rejects the current token. The first upgrade gets a 401, one renewal follows,
  // and a second upgrade succeeds, so there are two upgrade requests.
  server_.forget_access_tokens();
  Events events;
  auto session = start(events);
  ASSERT_TRUE(events.wait_for(1));
  EXPECT_EQ(server_.requests_to("/v1/auth/refresh").size(), 1u);
  EXPECT_EQ(server_.requests_to("/v1/ai/live").size(), 2u);
  ASSERT_EQ(call("live_tutor_stop").kind, Kind::Ok);
  EXPECT_EQ(done(session).kind, Kind::Ok);
}

TEST_F(LiveTutor, SignedOutOrOfflineBeforeAnythingIsRelayed) {
  Events events;
  // The start fails as signed_out before any connection is tried.
  auto f = start(events);
  auto out = done(f);
  ASSERT_EQ(out.kind, Kind::Error);
  EXPECT_EQ(out.value.dump(),
            R"({"kind":"signed_out","message":"Please sign in again.","retryable":false})");

  sign_in();
  LoopbackPort refusing(false);
  // The port refuses connections, so the start fails as retryable offline.
  test_support::ScopedEnv api("ZORVANE_API", refusing.url());
  auto g = start(events);
  out = done(g);
  ASSERT_EQ(out.kind, Kind::Error);
  EXPECT_EQ(out.value["kind"], "offline");
  EXPECT_EQ(out.value["retryable"], true);
}

// Over TLS the test's own root is trusted only through the test hook: a server certificate
// from any other root, or one for another host, keeps the socket from opening.
TEST_F(LiveTutor, SecureSocketTrustsOnlyKnownRootsForTheRightHost) {
  const auto good = test_support::make_test_certificates("127.0.0.1");
  const auto other_host = test_support::make_test_certificates("tutor.example.org");
  const struct {
    const char* name;
    const test_support::TestCertificates* served;
    const std::string* trusted;  // the extra root given to the test hook, if any
    bool opens;
  } cases[] = {
      {"signed by the trusted test root", &good, &good.root_pem, true},
      {"signed by a root nobody trusts", &good, nullptr, false},
      {"trusted root, certificate for another host", &other_host, &other_host.root_pem, false},
  };
  const std::string opening = R"({"book":"B","type":"start"})";
  const std::string look = R"({"type":"look"})";
  sign_in();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The TLS front is put before the fake server's port, serving the case's certificate and key.
    test_support::TlsFront front(server_.port(), c.served->server_pem, c.served->key_pem);
    test_support::ScopedEnv api("ZORVANE_API", front.url());
    // Cases with no trusted root pass an empty string, as the reset after each case does.
    trust_extra_roots_for_tests(c.trusted ? *c.trusted : std::string());
    const std::size_t sockets = server_.tutor_sessions().size();
    Events events;
    auto session = start(events);
    if (c.opens) {
      ASSERT_TRUE(events.wait_for(1));
      send(look);
      EXPECT_TRUE(server_sees(sockets, {opening, look}));
      ASSERT_EQ(call("live_tutor_stop").kind, Kind::Ok);
      EXPECT_EQ(done(session).kind, Kind::Ok);
      EXPECT_EQ(events.all(), (std::vector<std::string>{kReady, kDropped}));
      EXPECT_TRUE(server_sees(sockets, {opening, look, kStop, "<close>", "<gone>"}))
          << ::testing::PrintToString(server_.tutor_sessions());
    } else {
      // A rejected certificate fails as retryable offline. Nothing is relayed, and no socket
      // reaches the server.
      auto out = done(session);
      ASSERT_EQ(out.kind, Kind::Error);
      EXPECT_EQ(out.value["kind"], "offline");
      EXPECT_EQ(out.value["retryable"], true);
      EXPECT_TRUE(events.all().empty());
      EXPECT_EQ(server_.tutor_sessions().size(), sockets);
    }
    trust_extra_roots_for_tests(std::string());
  }
}

// A server that accepts the connection but never answers the handshake, and a resolver
// that never answers the host-name lookup: the one deadline covers both.
TEST_F(LiveTutor, ConnectingGivesUpAtItsDeadlineAsOffline) {
  // The deadline is passed to run_live_session as its last argument.
  constexpr std::chrono::milliseconds kDeadline{600};
  sign_in();
  LoopbackPort silent(true);
  // Shared with the lookup's thread, which the session leaves behind.
  struct Gate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
  };
  auto gate = std::make_shared<Gate>();
  hold_host_lookups_for_tests([gate](const std::string& host) {
    if (host != "localhost") return;
    std::unique_lock lock(gate->mutex);
    gate->opened.wait(lock, [&] { return gate->open; });
  });
  // The first base accepts and never answers the handshake; the second stalls in the held lookup.
  for (const std::string& base : {silent.url(), std::string("http://localhost:9")}) {
    SCOPED_TRACE(base);
    test_support::ScopedEnv api("ZORVANE_API", base);
    // Up to 100 deliveries are allowed, so none would fail; the test expects none at all.
    PageThatGoes page(100);
    auto began = std::chrono::steady_clock::now();
    auto out = run_live_session(state(), base::Json{{"book", "B"}}, page, 0, kDeadline);
    auto took = std::chrono::steady_clock::now() - began;
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(app_error_kind(out.error()), "offline");
    // The session must not give up before its deadline.
    EXPECT_GE(took, kDeadline);
    // Twenty times the deadline is far above any machine's noise, and still short of the
    // default deadline a session that ignored its own would wait for.
    static_assert(20 * kDeadline < kConnectDeadline);
    EXPECT_LT(took, 20 * kDeadline);
    EXPECT_TRUE(page.delivered.all().empty());
  }
  // The hook is cleared before the gate opens, so no later lookup is held. Opening the gate lets
  // the left-behind lookup thread finish.
  hold_host_lookups_for_tests({});
  {
    std::lock_guard lock(gate->mutex);
    gate->open = true;
  }
  gate->opened.notify_all();
}

}  // namespace
}  // namespace zorvane::tutor
