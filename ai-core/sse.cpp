/*
 * Decodes a server-sent-events body in two stages that share one SseDecoder. sse_push_bytes turns
 * raw chunks into complete UTF-8 text and keeps a trailing cut character in `pending`.
 * sse_parse_events splits that text at line feeds and keeps the unfinished last line in `buffer`.
 * It gathers data lines and the event name until a blank line dispatches them as one event. For
 * each chunk, a caller passes the first stage's output to the second, in order. Only "data:" and
 * "event:" lines change state, and all other lines are ignored.
 */
#include "ai-core/sse.hpp"

#include <cstddef>
#include <cstdint>

#include "base/text.hpp"

namespace zorvane::ai_core {

// The returned count is the length of an unfinished trailing sequence, which is kept as `pending`.
// For example, "ab" plus the first byte of a three-byte character gives "ab" and leaves that one
// byte pending.
std::string sse_push_bytes(SseDecoder& decoder, std::string_view chunk) {
  std::string out;
  if (decoder.pending.empty()) {
    std::size_t tail = base::text::utf8_append_lossy(out, chunk);
    decoder.pending.assign(chunk.substr(chunk.size() - tail));
    return out;
  }
  // Held bytes go in front of the new chunk and the whole is decoded again. For example, pending
  // E2 98 plus "\x83c" decodes to the character and "c", and pending ends empty.
  decoder.pending.append(chunk);
  std::size_t tail = base::text::utf8_append_lossy(out, decoder.pending);
  decoder.pending.erase(0, decoder.pending.size() - tail);
  return out;
}

namespace {

// A blank line with no data lines emits nothing, but it still forgets the event name. A single
// line is moved without copying. Several lines are joined with "\n" into a buffer reserved for the
// separators and all the lines, so ["a", ""] gives "a\n".
void dispatch(SseDecoder& decoder, std::vector<SseEvent>& events) {
  if (!decoder.data_lines.empty()) {
    SseEvent ev;
    if (decoder.data_lines.size() == 1) {
      ev.data = std::move(decoder.data_lines.front());
    } else {
      std::size_t size = decoder.data_lines.size() - 1;
      for (const auto& line : decoder.data_lines) size += line.size();
      ev.data.reserve(size);
      for (std::size_t i = 0; i < decoder.data_lines.size(); ++i) {
        if (i > 0) ev.data.push_back('\n');
        ev.data.append(decoder.data_lines[i]);
      }
    }
    ev.event = std::move(decoder.event);
    decoder.data_lines.clear();
    events.push_back(std::move(ev));
  }
  decoder.event.reset();
}

void handle_line(SseDecoder& decoder, std::string_view line, std::vector<SseEvent>& events) {
  while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.empty()) {
    dispatch(decoder, events);
  } else if (line.starts_with("data:")) {
    line.remove_prefix(5);
    // Only one leading space is removed, so "data:  x" keeps " x".
    if (line.starts_with(' ')) line.remove_prefix(1);
    decoder.data_lines.emplace_back(line);
  } else if (line.starts_with("event:")) {
    // A later "event:" line overwrites an earlier one. An empty name is stored as "", which is
    // still present.
    decoder.event = std::string(base::text::trim(line.substr(6)));
  }
}

}  // namespace

std::vector<SseEvent> sse_parse_events(SseDecoder& decoder, std::string_view text) {
  std::vector<SseEvent> events;
  // The buffer never holds a line feed between calls, so the search starts at the new text.
  std::size_t start = 0;
  std::size_t search = decoder.buffer.size();
  decoder.buffer.append(text);
  // The view is taken after the append, and handle_line never touches `buffer`, so the view stays
  // valid through the loop.
  std::string_view buffer = decoder.buffer;
  for (std::size_t lf; (lf = buffer.find('\n', search)) != std::string_view::npos;) {
    handle_line(decoder, buffer.substr(start, lf - start), events);
    start = search = lf + 1;
  }
  // Dropping the consumed lines leaves only text after the last LF, which keeps the invariant the
  // search above relies on.
  decoder.buffer.erase(0, start);
  return events;
}

}  // namespace zorvane::ai_core
