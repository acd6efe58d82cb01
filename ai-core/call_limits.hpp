#pragma once
// How long and how much one AI call may take. There is no time-out on the answer as such:
// a reasoning model may think for minutes, and a whole (unstreamed) answer sends nothing
// until it is done. What ends a call is silence, a drip that never finishes, or a size no
// honest answer reaches. Tests shrink all four.
#include <chrono>
#include <cstdint>

#include "base/http.hpp"

namespace zorvane::ai_core {

struct CallLimits {
  // No byte in either direction for this long. Counted in bytes, not events: providers and
  // our service keep a thinking stream alive with pings and comment lines, which are bytes
  // but not always events. Ten minutes also covers a whole answer's thinking time.
  std::chrono::milliseconds idle = std::chrono::minutes(10);
  // The whole call. A byte a second is progress by bytes, so only a ceiling bounds it:
  // the largest budget (32,000 tokens) at a slow 20 tokens a second takes under 27 minutes.
  std::chrono::milliseconds ceiling = std::chrono::minutes(30);
  // A streamed answer's events: 32,000 tokens as deltas of a few characters, each wrapped
  // in about 200 bytes of event JSON, stay under 8 MB.
  std::uint64_t max_stream_bytes = 32ull << 20;
  // A whole JSON answer: 32,000 tokens, escaped, stay well under 1 MB.
  std::uint64_t max_whole_bytes = 8ull << 20;
};

// Puts the limits for a streamed or a whole answer on `request`.
inline void apply_call_limits(const CallLimits& limits, bool streamed,
                              base::http::Request& request) {
  request.stall_timeout = limits.idle;
  request.timeout = limits.ceiling;
  request.max_body = streamed ? limits.max_stream_bytes : limits.max_whole_bytes;
}

}  // namespace zorvane::ai_core
