/*
 * Tests the SSE decoder the way a client drives it, by feeding each chunk through sse_push_bytes
 * and then sse_parse_events on one decoder. Each table case is checked whole and byte by byte, so
 * every field rule must also hold when lines and CRLF pairs are cut. Other tests follow a
 * character held in `pending` across chunks. They also check that bytes that can never be UTF-8
 * become U+FFFD instead of being held, and that random splits of generated bodies decode to the
 * same events as the whole body.
 */
#include "ai-core/sse.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace zorvane::ai_core {
namespace {

// The decoder's state carries across chunks. Anything unfinished after the last chunk is dropped,
// as in real use.
std::vector<SseEvent> decode(const std::vector<std::string>& chunks) {
  SseDecoder decoder;
  std::vector<SseEvent> events;
  for (const auto& chunk : chunks) {
    for (auto& e : sse_parse_events(decoder, sse_push_bytes(decoder, chunk))) {
      events.push_back(std::move(e));
    }
  }
  return events;
}

std::vector<SseEvent> decode(const std::string& body) { return decode(std::vector{body}); }

std::vector<SseEvent> decode_byte_by_byte(const std::string& body) {
  std::vector<std::string> chunks;
  for (char c : body) chunks.emplace_back(1, c);
  return decode(chunks);
}

SseEvent ev(std::string data, std::optional<std::string> name = std::nullopt) {
  return SseEvent{std::move(data), std::move(name)};
}

// `name` only labels a failing case in the test output.
struct Case {
  const char* name;
  std::string body;
  std::vector<SseEvent> events;
};

TEST(SseDecoder, LinesFieldsAndDispatch) {
  const std::vector<Case> cases = {
      {"no space after colon", "data:x\n\n", {ev("x")}},
      {"one space removed", "data: x\n\n", {ev("x")}},
      {"only the first space", "data:  x\n\n", {ev(" x")}},
      {"empty value", "data:\n\n", {ev("")}},
      {"one space only", "data: \n\n", {ev("")}},
      {"lines joined", "data: a\ndata: b\n\n", {ev("a\nb")}},
      {"empty data line kept", "data: a\ndata:\n\n", {ev("a\n")}},
      {"event name trimmed", "event:  delta \ndata: x\n\n", {ev("x", "delta")}},
      {"empty event name is present", "event:\ndata: x\n\n", {ev("x", "")}},
      {"event after data names it", "data: x\nevent: late\n\n", {ev("x", "late")}},
      {"last event line wins", "event: a\nevent: b\ndata: x\n\n", {ev("x", "b")}},
      {"CRLF", "event: e\r\ndata: x\r\n\r\n", {ev("x", "e")}},
      {"two CRs before LF", "data: x\r\r\n\n", {ev("x")}},
      {"CR inside a line stays", "data: a\rb\n\n", {ev("a\rb")}},
      {"CR alone ends nothing", "data: a\r\rdata: b\n\n", {ev("a\r\rdata: b")}},
      {"comment ignored", ": keep-alive\ndata: x\n\n", {ev("x")}},
      {"id, retry and unknown fields ignored",
       "id: 7\nretry: 10\nfoo: bar\ndata: x\n\n",
       {ev("x")}},
      {"field without colon adds nothing", "data\n\n", {}},
      {"case-sensitive field names", "Data: x\n\n", {}},
      {"blank line alone emits nothing and forgets the name",
       "event: gone\n\ndata: x\n\n",
       {ev("x")}},
      {"several events in order",
       "data: 1\n\ndata: 2\n\nevent: e\ndata: 3\n\n",
       {ev("1"), ev("2"), ev("3", "e")}},
      {"no blank line at the end: no event", "data: 1\n\ndata: 2\n", {ev("1")}},
      {"unfinished line at the end", "data: 1\n\ndata: 2", {ev("1")}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode(c.body), c.events) << c.name;
    EXPECT_EQ(decode_byte_by_byte(c.body), c.events) << c.name << " (byte by byte)";
  }
}

// An event is given only when its blank line arrives. The "data: next" after it stays buffered, so
// just one event comes out.
TEST(SseDecoder, EventSplitOverChunksComesWithItsBlankLine) {
  SseDecoder decoder;
  EXPECT_TRUE(sse_parse_events(decoder, sse_push_bytes(decoder, "event: a\nda")).empty());
  EXPECT_TRUE(sse_parse_events(decoder, sse_push_bytes(decoder, "ta: hel")).empty());
  EXPECT_TRUE(sse_parse_events(decoder, sse_push_bytes(decoder, "lo\n")).empty());
  EXPECT_EQ(sse_parse_events(decoder, sse_push_bytes(decoder, "\ndata: next")),
            std::vector{ev("hello", "a")});
}

TEST(SseDecoder, CharacterCutByAChunkBoundaryComesWholeWithTheNextChunk) {
  const std::string snowman = "\xE2\x98\x83";  // ☃
  SseDecoder decoder;
  // The first byte is held and the second still leaves the character unfinished, so that push
  // gives "". The third byte completes it together with "c", and pending ends empty.
  EXPECT_EQ(sse_push_bytes(decoder, "ab" + snowman.substr(0, 1)), "ab");
  EXPECT_EQ(sse_push_bytes(decoder, snowman.substr(1, 1)), "");
  EXPECT_EQ(sse_push_bytes(decoder, snowman.substr(2) + "c"), snowman + "c");
  EXPECT_TRUE(decoder.pending.empty());

  const std::string emoji = "\xF0\x9F\x98\x80";  // 😀
  // An emoji cut after three bytes inside a data line still arrives whole in its event.
  EXPECT_EQ(
      decode(std::vector<std::string>{"data: " + emoji.substr(0, 3), emoji.substr(3) + "\n\n"}),
      std::vector{ev(emoji)});
}

TEST(SseDecoder, BytesThatCanNeverBeUtf8DoNotHoldBackTheStream) {
  // A stray continuation byte and a truncated sequence followed by ASCII.
  SseDecoder decoder;
  // 0x80 has no lead byte, and E2 98 is followed by a space, so it can never complete. Each
  // becomes one U+FFFD, and nothing stays pending.
  std::string text = sse_push_bytes(decoder, "data: a\x80z\xE2\x98 b\n\n");
  EXPECT_EQ(text, "data: a\xEF\xBF\xBDz\xEF\xBF\xBD b\n\n");
  EXPECT_TRUE(decoder.pending.empty());
  EXPECT_EQ(sse_parse_events(decoder, text), std::vector{ev("a\xEF\xBF\xBDz\xEF\xBF\xBD b")});
  // Overlong forms and surrogates are refused rather than passed on.
  EXPECT_EQ(sse_push_bytes(decoder, "\xC0\xAF\xED\xA0\x80."),
            "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD.");
}

// Deterministic bodies mixing every kind of line, with multi-byte text and CR LF.
std::string generated_body(std::mt19937& rng) {
  // The pieces include a bare CR, field names without a colon and multi-byte characters, so random
  // cuts fall inside characters, CRLF pairs and field names.
  static const std::vector<std::string> pieces = {
      "data: ", "data:", "event: ", "event:", ": comment", "id: 1",     "retry: 5",
      "é",      "日本",  "😀",       "x",      "[DONE]",    "{\"a\":1}", " ",
      "\r",     "\n",    "\r\n",    "\n\n",   "\r\n\r\n",  "data",      ":",
  };
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
  // Zero pieces is possible and gives an empty body, which must decode to no events either way.
  std::uniform_int_distribution<int> length(0, 60);
  std::string body;
  for (int i = length(rng); i > 0; --i) body += pieces[pick(rng)];
  return body;
}

TEST(SseDecoder, ByteByByteAndRandomSplitsGiveTheSameEventsAsWhole) {
  // A fixed seed makes every run generate the same bodies and cuts.
  std::mt19937 rng(20240611);
  for (int round = 0; round < 500; ++round) {
    const std::string body = generated_body(rng);
    const auto whole = decode(body);
    ASSERT_EQ(decode_byte_by_byte(body), whole) << "body: " << body;

    std::vector<std::string> chunks;
    // A cut of 0 pushes an empty chunk without advancing, so empty pushes are exercised as well.
    std::uniform_int_distribution<std::size_t> cut(0, 7);
    for (std::size_t i = 0; i < body.size();) {
      std::size_t n = std::min(body.size() - i, cut(rng));
      chunks.push_back(body.substr(i, n));
      i += n;
    }
    ASSERT_EQ(decode(chunks), whole) << "body: " << body;
  }
}

}  // namespace
}  // namespace zorvane::ai_core
