/*
 * Tests Client::send and Client::stream against a scripted loopback FakeHttpServer: what reaches
 * the server, how bodies and headers come back, and which ErrorKind each failure maps to. Each
 * test first registers scripted answers with on or on_any, then calls the client and checks the
 * result against the requests the server recorded. Counts of requests and client disconnects add
 * up over a test's loop, so tests take a baseline before each call or wait for a running total.
 * The fixture's request() and stream() helpers keep the URL building, the safety time-out and the
 * handler bookkeeping in one place.
 */
#include "base/http.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/fake_http_server.hpp"
#include "tests/support/wait_until.hpp"

namespace zorvane::base::http {
namespace {

using std::chrono::milliseconds;
using test_support::FakeHttpServer;
using test_support::Framing;
using test_support::RecordedRequest;
using test_support::ScriptedResponse;
using ::testing::HasSubstr;
using ::testing::Not;

// A port nothing listens on.
int closed_port() {
  // The zeroed address has sin_port 0, so bind lets the kernel pick a free loopback port and
  // getsockname reads it back; the socket closes without ever listening, so nothing accepts
  // connections on that port.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// Each test gets its own server and a client whose user agent later checks compare against.
class HttpTest : public ::testing::Test {
 protected:
  // The loopback server must be reached directly even where a proxy is configured.
  static void SetUpTestSuite() { ::setenv("no_proxy", "127.0.0.1,localhost", 1); }

  // The target is appended as is to the server's base URL, so callers pass it with its leading '/'
  // and any query already percent-encoded; tests that only a token or a handler may end reset the
  // time-out.
  Request request(std::string method, const std::string& target) {
    Request r;
    r.method = std::move(method);
    r.url = server.url() + target;
    r.timeout = std::chrono::seconds(20);  // only so a fault cannot hang the suite
    return r;
  }

  // Stream that records what the handler sees.
  struct Streamed {
    // heads counts on_head calls, where one is expected; chunks stay separate so the way the body
    // was cut up can be seen, and body() joins them in arrival order.
    int heads = 0;
    int status = 0;
    Headers headers;
    std::vector<std::string> chunks;
    std::string body() const {
      std::string all;
      for (const auto& c : chunks) all += c;
      return all;
    }
  };
  // Both callbacks capture seen by reference, so it must outlive the call; both always answer
  // true, so only the server, a cap, a time-out or the token can end the transfer early.
  Result<Response, Error> stream(const Request& r, Streamed& seen,
                                 const CancelToken* cancel = nullptr) {
    StreamHandler h;
    h.on_head = [&](int status, const Headers& headers) {
      ++seen.heads;
      seen.status = status;
      seen.headers = headers;
      return true;
    };
    h.on_chunk = [&](std::string_view chunk) {
      // A non-fatal check inside the callback, so the transfer goes on and the test reports every
      // chunk that arrived before the head.
      EXPECT_EQ(seen.heads, 1) << "a chunk came before the head";
      seen.chunks.emplace_back(chunk);
      return true;
    };
    return client.stream(r, h, cancel);
  }

  FakeHttpServer server;
  Client client{"zorvane-test/1.0"};
};

TEST_F(HttpTest, RequestReachesServerAsGiven) {
  struct Case {
    std::string method;
    std::string body;
    std::optional<std::string> content_type;
  };
  // Cases cover no body, a text body, an empty POST, and a large binary body with an embedded NUL
  // that must arrive byte for byte.
  const Case cases[] = {
      {"GET", "", std::nullopt},
      {"POST", R"({"a":1})", "application/json"},
      {"POST", "", std::nullopt},
      // Binary, and past the size (1 MiB) where libcurl would wait on "100 Continue".
      {"PUT", std::string("x\0y", 3) + std::string(1'100'000, 'z'), "application/octet-stream"},
      {"DELETE", "", std::nullopt},
  };
  server.on_any([](const RecordedRequest&) {
    return ScriptedResponse::text(200, "ok").header("X-Reply", "Yes");
  });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " with " + std::to_string(c.body.size()) + " bytes");
    Request r = request(c.method, "/items?q=a%20b&n=1");
    r.headers = {{"X-Custom", "value one"}, {"Accept", "application/json"}};
    if (c.content_type) r.headers.emplace_back("Content-Type", *c.content_type);
    r.body = c.body;
    // Comparing against this baseline shows each call made exactly one request, with no retry or
    // extra round trip.
    std::size_t before = server.request_count();

    auto res = client.send(r);

    ASSERT_TRUE(res.ok()) << res.error().message;
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, "ok");
    // Header lookup ignores case in both directions, because Response stores names lower-cased.
    EXPECT_EQ(res->header("x-reply"), "Yes");
    EXPECT_EQ(res->header("X-REPLY"), "Yes");
    EXPECT_THAT(res->headers, ::testing::Contains(std::pair<std::string, std::string>(
                                  "content-type", "text/plain; charset=utf-8")));
    ASSERT_EQ(server.request_count(), before + 1);
    const RecordedRequest seen = server.requests().back();
    EXPECT_EQ(seen.method, c.method);
    EXPECT_EQ(seen.target, "/items?q=a%20b&n=1");
    EXPECT_EQ(seen.body, c.body);
    EXPECT_EQ(seen.header("x-custom"), "value one");
    EXPECT_EQ(seen.header("user-agent"), "zorvane-test/1.0");
    EXPECT_EQ(seen.header("content-type"), c.content_type);
    // The missing Expect header shows the large PUT went out without waiting for a 100 Continue.
    EXPECT_EQ(seen.header("expect"), std::nullopt);
  }
}

// Error statuses come back as successful results carrying the status and body; only transport
// failures become Error, so callers must check status themselves.
TEST_F(HttpTest, ErrorStatusesAreResponses) {
  for (int status : {400, 401, 404, 429, 500, 503}) {
    SCOPED_TRACE(status);
    server.on("GET", "/status", ScriptedResponse::json(status, R"({"error":"no"})"));
    auto res = client.send(request("GET", "/status"));
    ASSERT_TRUE(res.ok()) << res.error().message;
    EXPECT_EQ(res->status, status);
    EXPECT_EQ(res->body, R"({"error":"no"})");
  }
}

// The 20 ms delays put the pieces in separate writes, and each framing (Content-Length, chunked,
// end at close) must rebuild the same bytes for send and for stream.
TEST_F(HttpTest, BodyArrivesWholeWithEveryFraming) {
  // "é" is split between two writes: the bytes must come through unchanged.
  const std::string body = "h\xC3\xA9llo, world";
  // Framing is an enum class, so it is traced as its integer value.
  for (Framing framing : {Framing::ContentLength, Framing::Chunked, Framing::Close}) {
    SCOPED_TRACE(static_cast<int>(framing));
    ScriptedResponse script;
    script.framing = framing;
    script.header("X-Kind", "split")
        .chunk("h\xC3")
        .chunk("\xA9llo", milliseconds(20))
        .chunk(", world", milliseconds(20));
    server.on("GET", "/split", script);

    auto sent = client.send(request("GET", "/split"));
    ASSERT_TRUE(sent.ok()) << sent.error().message;
    EXPECT_EQ(sent->body, body);

    Streamed seen;
    auto streamed = stream(request("GET", "/split"), seen);
    ASSERT_TRUE(streamed.ok()) << streamed.error().message;
    EXPECT_EQ(seen.heads, 1);
    EXPECT_EQ(seen.status, 200);
    EXPECT_EQ(streamed->status, 200);
    EXPECT_EQ(streamed->header("x-kind"), "split");
    // A streamed call hands the body to the handler only; the Response keeps status and headers.
    EXPECT_TRUE(streamed->body.empty());
    EXPECT_EQ(seen.body(), body);
  }
}

TEST_F(HttpTest, StreamDeliversAChunkBeforeTheRestIsSent) {
  // The server holds the rest back until the first chunk has reached the handler, so a
  // client that buffers the body never finishes.
  server.on("GET", "/sse",
            ScriptedResponse::text(200, "", "text/event-stream")
                .chunk("data: one\n\n")
                .stall()
                .chunk("data: two\n\n"));
  std::vector<std::string> chunks;
  StreamHandler h;
  h.on_head = [](int, const Headers&) { return true; };
  h.on_chunk = [&](std::string_view chunk) {
    chunks.emplace_back(chunk);
    // The server holds the second chunk until this call releases it, so the transfer can finish
    // only if the first chunk reached the handler while the body was still coming.
    if (chunks.size() == 1) server.release();
    return true;
  };
  auto res = client.stream(request("GET", "/sse"), h);
  ASSERT_TRUE(res.ok()) << res.error().message;
  // Only the first piece's content is checked; the rest may be handed over in any number of
  // pieces.
  ASSERT_GE(chunks.size(), 2u);
  EXPECT_EQ(chunks[0], "data: one\n\n");
}

TEST_F(HttpTest, CancelFromAnotherThreadStopsAStalledTransfer) {
  server.on("GET", "/stall", ScriptedResponse::text(200, "").chunk("abc").stall().chunk("def"));
  // The send pass runs first and the stream pass second, against the same server and its running
  // counts.
  for (bool streaming : {false, true}) {
    SCOPED_TRACE(streaming ? "stream" : "send");
    CancelToken token;
    std::atomic<bool> got_chunk{false};
    // Left empty until the worker assigns it, so has_value later shows the call returned at all.
    std::optional<Result<Response, Error>> res;
    std::thread worker([&] {
      Request r = request("GET", "/stall");
      r.timeout.reset();  // nothing but the token may end it
      if (!streaming) {
        res = client.send(r, &token);
        return;
      }
      StreamHandler h;
      h.on_chunk = [&](std::string_view) {
        got_chunk = true;
        return true;
      };
      res = client.stream(r, h, &token);
    });
    // Baseline taken before the request, so the later wait asks for one disconnect more than had
    // already been seen.
    std::size_t disconnects = server.client_disconnects();
    // Requests accumulate over the loop, so the stream pass waits for the second request, the send
    // pass having made the first.
    ASSERT_TRUE(server.wait_for_requests(streaming ? 2 : 1));
    if (streaming) {
      // Cancelling only after a chunk arrived makes the token stop a transfer that is mid-body,
      // not one still connecting.
      EXPECT_TRUE(test_support::wait_until([&] { return got_chunk.load(); }));
    }
    token.cancel();
    worker.join();

    ASSERT_TRUE(res.has_value());
    ASSERT_FALSE(res->ok());
    EXPECT_EQ(res->error().kind, ErrorKind::Cancelled);
    // Waiting for the server to see a disconnect shows the connection was closed, not just left
    // behind when the call returned.
    EXPECT_TRUE(server.wait_for_client_disconnects(disconnects + 1));
  }
}

TEST_F(HttpTest, HandlerReturningFalseStopsTheTransfer) {
  server.on("GET", "/stall", ScriptedResponse::text(200, "").chunk("abc").stall().chunk("def"));
  for (bool stop_at_head : {true, false}) {
    SCOPED_TRACE(stop_at_head ? "on_head" : "on_chunk");
    int chunks = 0;
    StreamHandler h;
    // Stopping at the head means on_chunk never runs (0 chunks); stopping at the first chunk
    // leaves exactly 1.
    h.on_head = [&](int, const Headers&) { return !stop_at_head; };
    h.on_chunk = [&](std::string_view) {
      ++chunks;
      return false;
    };
    std::size_t disconnects = server.client_disconnects();
    Request r = request("GET", "/stall");
    r.timeout.reset();

    auto res = client.stream(r, h);

    ASSERT_FALSE(res.ok());
    EXPECT_EQ(res.error().kind, ErrorKind::Cancelled);
    EXPECT_EQ(chunks, stop_at_head ? 0 : 1);
    EXPECT_TRUE(server.wait_for_client_disconnects(disconnects + 1));
  }
}

TEST_F(HttpTest, CancelledTokenSendsNothing) {
  CancelToken token;
  token.cancel();
  auto res = client.send(request("GET", "/"), &token);
  ASSERT_FALSE(res.ok());
  EXPECT_EQ(res.error().kind, ErrorKind::Cancelled);
  // No request recorded shows the token is checked before the client connects.
  EXPECT_EQ(server.request_count(), 0u);
}

// The stall limit of the tests below, and a transfer that outlasts it while its pieces come forty
// times as often: a loaded machine cannot make those pieces late enough to look like a stall.
constexpr milliseconds kStallLimit(1000);
// With a 1000 ms limit each gap is 25 ms, and 48 pieces take about 1200 ms: longer than the limit
// in total, so a limit on the whole transfer would fail /slow, while each gap stays far below it.
constexpr milliseconds kPieceGap = kStallLimit / 40;
constexpr int kPieces = 48;

// Stall cases end after about the 1 s limit, well before the 20 s time-out from request(), and
// must report Stalled, not Timeout.
TEST_F(HttpTest, StallLimitCountsSilenceNotTheWholeTransfer) {
  // Before the head, between pieces of the body, and pieces that keep coming in time.
  server.on("GET", "/late-head", ScriptedResponse::text(200, "").chunk("abc", 5 * kStallLimit));
  server.on("GET", "/mid-body", ScriptedResponse::text(200, "").chunk("abc").stall().chunk("def"));
  ScriptedResponse slow = ScriptedResponse::text(200, "");
  for (int i = 0; i < kPieces; ++i) slow.chunk("x", kPieceGap);
  server.on("GET", "/slow", slow);
  struct Case {
    const char* path;
    bool stalls;
  };
  server.on("GET", "/no-head", ScriptedResponse::silent());
  for (const Case& c : {Case{"/late-head", true}, Case{"/no-head", true}, Case{"/mid-body", true},
                        Case{"/slow", false}}) {
    SCOPED_TRACE(c.path);
    Request r = request("GET", c.path);
    r.stall_timeout = kStallLimit;
    auto res = client.send(r);
    if (c.stalls) {
      ASSERT_FALSE(res.ok());
      EXPECT_EQ(res.error().kind, ErrorKind::Stalled);
    } else {
      ASSERT_TRUE(res.ok()) << res.error().message;
      EXPECT_EQ(res->body, std::string(kPieces, 'x'));
    }
  }
  // Lets the /mid-body answer held at stall() go on.
  server.release();
}

// The reader sends one byte per call and 0 after 48, ending the chunked upload; /slow-upload
// sleeps 25 ms before each byte, /silent sends all at once and then waits on a server that answers
// only after 5 s.
TEST_F(HttpTest, StallLimitCountsBytesGoingOutToo) {
  // A body that goes out slowly but steadily is not a stall although no answer comes
  // in meanwhile; the silence after it has gone out is.
  server.on("POST", "/slow-upload", ScriptedResponse::text(200, "taken"));
  server.on("POST", "/silent", ScriptedResponse::text(200, "").chunk("late", 5 * kStallLimit));
  for (const char* path : {"/slow-upload", "/silent"}) {
    SCOPED_TRACE(path);
    const bool silent = std::string_view(path) == "/silent";
    int pieces = 0;
    Request r = request("POST", path);
    r.stall_timeout = kStallLimit;
    r.body_reader = [&](char* buffer, std::size_t) -> std::size_t {
      if (pieces == kPieces) return 0;
      if (!silent) std::this_thread::sleep_for(kPieceGap);
      buffer[0] = 'x';
      ++pieces;
      return 1;
    };
    auto res = client.send(r);
    if (silent) {
      ASSERT_FALSE(res.ok());
      EXPECT_EQ(res.error().kind, ErrorKind::Stalled);
    } else {
      ASSERT_TRUE(res.ok()) << res.error().message;
      EXPECT_EQ(res->body, "taken");
      // The server got exactly the 48 bytes although no length was announced.
      EXPECT_EQ(server.requests().back().body, std::string(kPieces, 'x'));
    }
  }
  server.release();
}

TEST_F(HttpTest, BodyCapRefusesALargerAnswer) {
  // 500 MB made as it goes out; the cap stops it after a few.
  std::string block(65'536, 'x');
  // 500'000'000 / 65'536 rounds down to 7629 blocks, about 500 MB, produced while it is sent
  // instead of held in memory.
  auto huge = [&](Framing framing) {
    ScriptedResponse r = ScriptedResponse::text(200, "");
    r.framing = framing;
    return r.repeat(block, 500'000'000 / block.size());
  };
  // The announced size can be refused from Content-Length alone; the chunked one only by counting
  // the bytes as they come.
  server.on("GET", "/announced", huge(Framing::ContentLength));
  server.on("GET", "/unannounced", huge(Framing::Chunked));
  // A 500 status with a huge body shows the cap holds for error answers too.
  server.on("GET", "/refused", [&](const RecordedRequest&) {
    ScriptedResponse r = huge(Framing::Chunked);
    r.status = 500;
    return r;
  });
  // Exactly 4 << 20 = 4'194'304 bytes, equal to the cap below, so an answer of exactly the cap's
  // size is accepted.
  server.on("GET", "/at-cap", ScriptedResponse::text(200, std::string(4 << 20, 'y')));
  struct Case {
    const char* path;
    bool streamed;
    bool refused;
  };
  for (const Case& c : {Case{"/announced", false, true}, Case{"/unannounced", false, true},
                        Case{"/announced", true, true}, Case{"/unannounced", true, true},
                        Case{"/refused", true, true}, Case{"/at-cap", false, false},
                        Case{"/at-cap", true, false}}) {
    SCOPED_TRACE(std::string(c.path) + (c.streamed ? " streamed" : " whole"));
    Request r = request("GET", c.path);
    r.max_body = 4 << 20;
    Streamed seen;
    auto res = c.streamed ? stream(r, seen) : client.send(r);
    if (!c.refused) {
      ASSERT_TRUE(res.ok()) << res.error().message;
      EXPECT_EQ((c.streamed ? seen.body() : res->body).size(), std::size_t{4 << 20});
      continue;
    }
    ASSERT_FALSE(res.ok());
    EXPECT_EQ(res.error().kind, ErrorKind::TooLarge);
    // 4 << 20 is a whole number of MiB, so size_text names it "4 MB".
    EXPECT_EQ(res.error().message, "the answer is larger than 4 MB");
    // The head still reaches a streaming caller; no byte past the cap does.
    if (c.streamed) {
      EXPECT_EQ(seen.heads, 1);
      EXPECT_LE(seen.body().size(), std::size_t{4 << 20});
    }
  }
}

TEST_F(HttpTest, BodyReaderStopsAnUploadItCannotFinish) {
  server.on("POST", "/upload", ScriptedResponse::text(200, "taken"));
  Request r = request("POST", "/upload");
  int reads = 0;
  r.body_reader = [&](char* buffer, std::size_t) -> std::size_t {
    // Two one-byte reads go out, then the third call gives up; the call must fail as Cancelled and
    // not count the shortened body as a finished upload.
    if (++reads == 3) return kAbortBody;
    buffer[0] = 'x';
    return 1;
  };
  auto res = client.send(r);
  ASSERT_FALSE(res.ok()) << "a body cut short was sent as if whole";
  EXPECT_EQ(res.error().kind, ErrorKind::Cancelled);
}

TEST_F(HttpTest, TotalTimeoutEndsAStall) {
  server.on("GET", "/stall", ScriptedResponse::text(200, "").chunk("abc").stall().chunk("def"));
  Request r = request("GET", "/stall");
  // With no stall_timeout set, only the 200 ms total limit can end the stall, so the kind is
  // Timeout.
  r.timeout = milliseconds(200);
  auto res = client.send(r);
  ASSERT_FALSE(res.ok());
  EXPECT_EQ(res.error().kind, ErrorKind::Timeout);
  // The server is new for this test, so its first disconnect is this client's.
  EXPECT_TRUE(server.wait_for_client_disconnects(1));
}

TEST_F(HttpTest, ClosedPortIsAConnectError) {
  Request r;
  // Built without request(), so the 10 s connect limit is the only bound; the message carries
  // libcurl's text.
  r.url = "http://127.0.0.1:" + std::to_string(closed_port()) + "/";
  r.connect_timeout = std::chrono::seconds(10);
  auto res = client.send(r);
  ASSERT_FALSE(res.ok());
  EXPECT_EQ(res.error().kind, ErrorKind::Connect);
  EXPECT_FALSE(res.error().message.empty());
}

TEST_F(HttpTest, TlsToAPlainServerIsATlsError) {
  Request r;
  // port() is used because url() names plain http; the TLS handshake meets an HTTP server and must
  // fail as Tls.
  r.url = "https://127.0.0.1:" + std::to_string(server.port()) + "/";
  r.timeout = std::chrono::seconds(20);
  auto res = client.send(r);
  ASSERT_FALSE(res.ok());
  EXPECT_EQ(res.error().kind, ErrorKind::Tls) << res.error().message;
}

TEST_F(HttpTest, ConnectionClosedMidBodyIsAnError) {
  // Content-Length promises 100 bytes but only the 9 of "only part" come before the close; the
  // chunked script ends without its final chunk.
  ScriptedResponse short_length = ScriptedResponse::text(200, "").header("Content-Length", "100");
  short_length.chunk("only part").close_early();
  ScriptedResponse cut_chunks = ScriptedResponse::text(200, "").chunk("only part").close_early();
  cut_chunks.framing = Framing::Chunked;
  for (const auto& script : {short_length, cut_chunks}) {
    SCOPED_TRACE(static_cast<int>(script.framing));
    server.on("GET", "/cut", script);
    auto sent = client.send(request("GET", "/cut"));
    // Both paths must fail rather than hand back the partial body as whole.
    EXPECT_FALSE(sent.ok());
    Streamed seen;
    auto streamed = stream(request("GET", "/cut"), seen);
    EXPECT_FALSE(streamed.ok());
  }
}

TEST_F(HttpTest, SameOriginRedirectKeepsCredentialsAndOnlyFinalHeaders) {
  // A relative Location keeps scheme, host and port, so the hop stays on the same origin and keeps
  // the credentials.
  server.on("GET", "/start",
            ScriptedResponse::redirect(302, "/final?x=1").header("X-Hop", "start"));
  server.on("GET", "/final", ScriptedResponse::text(200, "done").header("X-Hop", "final"));
  Request r = request("GET", "/start");
  r.follow_redirects = true;
  r.headers = {{"Authorization", "Bearer t0ken"}, {"x-api-key", "k3y"}};

  auto res = client.send(r);

  ASSERT_TRUE(res.ok()) << res.error().message;
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, "done");
  EXPECT_EQ(res->header("location"), std::nullopt);
  // One x-hop header with value "final" and no location show the headers of intermediate hops are
  // dropped.
  EXPECT_EQ(std::count_if(res->headers.begin(), res->headers.end(),
                          [](const auto& h) { return h.first == "x-hop"; }),
            1);
  EXPECT_EQ(res->header("x-hop"), "final");
  const RecordedRequest final = server.requests().back();
  EXPECT_EQ(final.target, "/final?x=1");
  EXPECT_EQ(final.header("authorization"), "Bearer t0ken");
  EXPECT_EQ(final.header("x-api-key"), "k3y");

  Streamed seen;
  auto streamed = stream(r, seen);
  ASSERT_TRUE(streamed.ok()) << streamed.error().message;
  // Streaming follows the redirect too: the handler sees one head, the final answer's.
  EXPECT_EQ(seen.heads, 1);
  EXPECT_EQ(seen.status, 200);
  EXPECT_EQ(seen.body(), "done");
}

TEST_F(HttpTest, RedirectIsReturnedWhenNotFollowed) {
  server.on("GET", "/start", ScriptedResponse::redirect(302, "/final"));
  auto res = client.send(request("GET", "/start"));
  ASSERT_TRUE(res.ok()) << res.error().message;
  EXPECT_EQ(res->status, 302);
  EXPECT_EQ(res->header("location"), "/final");
  // One request shows the client did not go on to /final.
  EXPECT_EQ(server.request_count(), 1u);
}

TEST_F(HttpTest, RedirectStatusDecidesWhetherTheBodyIsSentAgain) {
  struct Case {
    int status;
    std::string method;
    std::string body;
  };
  // 301, 302 and 303 turn the POST into a GET without body or Content-Type; 307 and 308 repeat
  // method and body.
  const Case cases[] = {
      {301, "GET", ""},    {302, "GET", ""},    {303, "GET", ""},
      {307, "POST", "{}"}, {308, "POST", "{}"},
  };
  server.on("POST", "/final", ScriptedResponse::text(200, "posted"));
  server.on("GET", "/final", ScriptedResponse::text(200, "got"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    // Re-registered on each pass with that pass's redirect status.
    server.on("POST", "/start", ScriptedResponse::redirect(c.status, "/final"));
    Request r = request("POST", "/start");
    r.follow_redirects = true;
    r.headers = {{"Content-Type", "application/json"}};
    r.body = "{}";

    auto res = client.send(r);

    ASSERT_TRUE(res.ok()) << res.error().message;
    const RecordedRequest final = server.requests().back();
    EXPECT_EQ(final.path, "/final");
    EXPECT_EQ(final.method, c.method);
    EXPECT_EQ(final.body, c.body);
    // Content-Type travels only with a body that is sent again.
    EXPECT_EQ(final.header("content-type").has_value(), !c.body.empty());
  }
}

TEST_F(HttpTest, RedirectToAnotherOriginDropsCredentialsForGood) {
  // The same host on another port is another origin.
  FakeHttpServer other;
  // The chain goes server, then other, then back to server, so the last hop returns to the first
  // origin.
  server.on("GET", "/start", ScriptedResponse::redirect(307, other.url() + "/land"));
  other.on("GET", "/land", ScriptedResponse::redirect(302, server.url() + "/back"));
  server.on("GET", "/back", ScriptedResponse::text(200, "home"));
  Request r = request("GET", "/start");
  r.follow_redirects = true;
  // Header names here are mixed-case, and X-Api-Key is dropped like x-api-key, so credential names
  // are matched without regard to case.
  r.headers = {{"Authorization", "Bearer t0ken"},
               {"X-Api-Key", "k3y"},
               {"Cookie", "session=s"},
               {"Proxy-Authorization", "Basic p"},
               {"X-Keep", "kept"}};

  auto res = client.send(r);

  ASSERT_TRUE(res.ok()) << res.error().message;
  EXPECT_EQ(res->body, "home");
  const auto first = server.requests();
  // Two requests on the first server: /start with credentials and /back without them.
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].header("authorization"), "Bearer t0ken");
  ASSERT_EQ(other.request_count(), 1u);
  // Once dropped, credentials stay dropped even when the chain comes back to the first origin,
  // while ordinary headers and the user agent are kept.
  for (const RecordedRequest& moved : {other.requests()[0], first[1]}) {
    SCOPED_TRACE(moved.path);
    EXPECT_EQ(moved.header("x-keep"), "kept");
    EXPECT_EQ(moved.header("user-agent"), "zorvane-test/1.0");
    for (const char* name : {"authorization", "x-api-key", "cookie", "proxy-authorization"})
      EXPECT_EQ(moved.header(name), std::nullopt) << name;
  }
}

TEST_F(HttpTest, RedirectLoopEnds) {
  server.on("GET", "/loop", ScriptedResponse::redirect(302, "/loop"));
  Request r = request("GET", "/loop");
  r.follow_redirects = true;
  auto res = client.send(r);
  ASSERT_FALSE(res.ok());
  EXPECT_EQ(res.error().kind, ErrorKind::Other);
  // 11 requests are the first plus the 10 hops allowed; the next redirect ends the call with
  // Other.
  EXPECT_EQ(server.request_count(), 11u);
}

TEST_F(HttpTest, MalformedRequestIsRefusedBeforeSending) {
  struct Case {
    std::string label;
    std::string method = "GET";
    std::string target = "/";
    Headers headers = {};
    std::string named = {};  // the message names this header
  };
  // Each bad value contains SECRET, so the check below shows messages name the offending header
  // but never repeat its value; bad names need not be named.
  const Case cases[] = {
      {.label = "CRLF in Authorization",
       .headers = {{"Authorization", "Bearer SECRET\r\nX-Evil: 1"}},
       .named = "Authorization"},
      {.label = "LF in x-api-key", .headers = {{"x-api-key", "SECRET\nx"}}, .named = "x-api-key"},
      {.label = "NUL in x-api-key",
       .headers = {{"x-api-key", std::string("SECRET\0x", 8)}},
       .named = "x-api-key"},
      {.label = "DEL in a value", .headers = {{"X-Other", "SECRET\x7f"}}, .named = "X-Other"},
      {.label = "space in a name", .headers = {{"Bad Name", "SECRET"}}},
      {.label = "colon in a name", .headers = {{"X-A: SECRET\r\nX-B", "v"}}},
      {.label = "empty name", .headers = {{"", "SECRET"}}},
      {.label = "method with a space", .method = "GET /x"},
      {.label = "space in the URL", .target = "/a b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Request r = request(c.method, c.target);
    r.headers = c.headers;
    auto res = client.send(r);
    ASSERT_FALSE(res.ok());
    EXPECT_EQ(res.error().kind, ErrorKind::InvalidRequest);
    EXPECT_THAT(res.error().message, Not(HasSubstr("SECRET")));
    if (!c.named.empty()) {
      EXPECT_THAT(res.error().message, HasSubstr(c.named));
    }
  }
  // Only text the client takes as an http or https URL is sent; anything else is refused as
  // InvalidRequest.
  for (const char* url : {"not a url", "ftp://127.0.0.1/file", "file:///etc/passwd", ""}) {
    SCOPED_TRACE(url);
    Request r;
    r.url = url;
    auto res = client.send(r);
    ASSERT_FALSE(res.ok());
    EXPECT_EQ(res.error().kind, ErrorKind::InvalidRequest);
  }
  // Zero recorded requests show every refusal happened before any connection.
  EXPECT_EQ(server.request_count(), 0u);
}

}  // namespace
}  // namespace zorvane::base::http
