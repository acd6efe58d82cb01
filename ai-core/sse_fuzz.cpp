// libFuzzer: any body, cut anywhere, decodes to the same events as whole, and every
// text it gives is valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "ai-core/sse.hpp"
#include "base/text.hpp"

using namespace zorvane::ai_core;
namespace base = zorvane::base;

namespace {

// Feeds the body in pieces of `chunk` bytes through one decoder. It aborts as soon as any pushed
// text is not valid UTF-8.
std::vector<SseEvent> decode(std::string_view body, std::size_t chunk) {
  SseDecoder decoder;
  std::vector<SseEvent> events;
  for (std::size_t i = 0; i < body.size(); i += chunk) {
    std::string text = sse_push_bytes(decoder, body.substr(i, chunk));
    if (!base::text::is_valid_utf8(text)) std::abort();
    for (auto& e : sse_parse_events(decoder, text)) events.push_back(std::move(e));
  }
  return events;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first input byte picks a chunk size from 1 to 16, and the rest is the body. For example, a
  // first byte of 20 gives 20 % 16 + 1 = 5.
  const std::size_t chunk = 1 + data[0] % 16;
  std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  // A chunk longer than the body means the body goes in one push. An empty body is never pushed
  // and gives no events.
  auto whole = decode(body, body.size() + 1);
  if (decode(body, chunk) != whole) std::abort();
  if (decode(body, 1) != whole) std::abort();
  for (const auto& e : whole) {
    if (!base::text::is_valid_utf8(e.data) || (e.event && !base::text::is_valid_utf8(*e.event))) {
      std::abort();
    }
  }
  return 0;
}
