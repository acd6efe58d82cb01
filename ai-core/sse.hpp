#pragma once
// Server-sent-events decoding: raw body chunks in, complete (event, data) pairs out.
// Knows nothing of JSON or providers. There is no end-of-stream step: whatever is
// unfinished when the body ends is dropped with the decoder.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvane::ai_core {

struct SseDecoder {
  std::string pending;  // the start of a multi-byte character cut by a chunk boundary
  std::string buffer;   // decoded text after the last line feed
  std::vector<std::string> data_lines;
  std::optional<std::string> event;
};

struct SseEvent {
  std::string data;  // data lines joined with "\n"
  std::optional<std::string> event;

  bool operator==(const SseEvent&) const = default;
};

// Gives the text that is complete so far; a character cut at the end of `chunk` is
// held back and given whole with the next chunk. Bytes that can never become UTF-8
// come out as U+FFFD, so one bad byte cannot hold back the rest of the stream.
std::string sse_push_bytes(SseDecoder& decoder, std::string_view chunk);

// Gives the events that `text` completes, in order.
std::vector<SseEvent> sse_parse_events(SseDecoder& decoder, std::string_view text);

}  // namespace zorvane::ai_core
