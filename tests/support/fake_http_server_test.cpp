/*
 * Tests of FakeHttpServer driven through raw loopback sockets. Each test writes literal HTTP bytes
 * with exchange() and reads until the server closes, then checks the raw reply or the recorded
 * requests. The tests cover two requests kept alive on one connection with chunked and
 * Content-Length bodies, the chunk splits of a chunked reply, and the joining of each ended
 * connection's thread.
 */
#include "tests/support/fake_http_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/wait_until.hpp"

namespace zorvane::test_support {
namespace {

using ::testing::EndsWith;
using ::testing::StartsWith;

// Writes `raw` on one connection and reads until the server closes it.
std::string exchange(const FakeHttpServer& server, const std::string& raw) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(server.port()));
  // The connection goes to the loopback address on the server's own port, so no name lookup is
  // involved.
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // MSG_NOSIGNAL makes a write to a connection the server already closed fail with an error
  // instead of raising SIGPIPE and ending the test process.
  EXPECT_EQ(::send(fd, raw.data(), raw.size(), MSG_NOSIGNAL), static_cast<ssize_t>(raw.size()));
  std::string out;
  char buf[4096];
  // The loop stops only when recv returns 0 (the server closed) or an error, so every raw request
  // sent through exchange() must end with "Connection: close" or the call never returns.
  ssize_t n;
  while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) out.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  return out;
}

// Two requests share one connection: the first body arrives as chunks "3 abc" and "2 de" ended by
// a 0 chunk, which decodes to "abcde"; the second carries Connection: close, so the server ends
// the connection after answering it.
TEST(FakeHttpServer, RecordsRequestsOnOneKeptAliveConnection) {
  FakeHttpServer server;
  server.on_any([](const RecordedRequest& r) { return ScriptedResponse::text(200, r.path); });
  const std::string out =
      exchange(server,
               "POST /a?x=1 HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n"
               "X-Mixed-Case: V\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n"
               "PUT /b HTTP/1.1\r\nHost: h\r\nContent-Length: 4\r\n"
               "Connection: close\r\n\r\nwxyz");
  EXPECT_THAT(out, StartsWith("HTTP/1.1 200 OK\r\n"));
  // The handler echoes the path, so the last reply's body is "/b".
  EXPECT_THAT(out, EndsWith("\r\n\r\n/b"));

  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].target, "/a?x=1");
  EXPECT_EQ(seen[0].path, "/a");
  EXPECT_EQ(seen[0].body, "abcde");
  // Asking in upper case still finds the header, so lookup does not depend on case.
  EXPECT_EQ(seen[0].header("X-MIXED-CASE"), "V");
  // Index 2 follows the received order host, transfer-encoding, x-mixed-case, with the name stored
  // in lower case.
  EXPECT_EQ(seen[0].headers[2].first, "x-mixed-case");
  EXPECT_EQ(seen[1].method, "PUT");
  EXPECT_EQ(seen[1].body, "wxyz");
}

TEST(FakeHttpServer, ChunkedResponseKeepsTheScriptedSplits) {
  FakeHttpServer server;
  ScriptedResponse script;
  script.framing = Framing::Chunked;
  // The two writes split one two-byte UTF-8 sequence, so each chunk holds only half of that
  // character.
  script.chunk("h\xC3").chunk("\xA9!");
  server.on("GET", "/", script);
  const std::string out =
      exchange(server, "GET / HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n");
  EXPECT_THAT(out, ::testing::HasSubstr("Transfer-Encoding: chunked\r\n"));
  // Each chunk's size line is 2 in hex, and a 0 chunk with an empty trailer ends the body.
  EXPECT_THAT(out, EndsWith("\r\n\r\n2\r\nh\xC3\r\n2\r\n\xA9!\r\n0\r\n\r\n"));
}

// A long run makes connections by the ten thousand: each one's thread must go when it ends,
// not when the server stops.
TEST(FakeHttpServer, JoinsTheThreadOfEachConnectionThatEnded) {
  FakeHttpServer server;
  server.on("GET", "/", ScriptedResponse::text(200, "x"));
  // 200 connections in a row, each closed by the client's request, so each one's thread should end
  // soon after its reply.
  for (int i = 0; i < 200; ++i) {
    ASSERT_THAT(exchange(server, "GET / HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n"),
                EndsWith("\r\n\r\nx"));
  }
  // wait_until polls the count, and on failure the message prints how many threads are still held.
  EXPECT_TRUE(wait_until([&] { return server.connection_threads() == 0; }))
      << server.connection_threads() << " threads held";
}

}  // namespace
}  // namespace zorvane::test_support
