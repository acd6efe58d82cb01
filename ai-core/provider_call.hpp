#pragma once
// One POST to a provider, shared by the two key-based clients.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "ai-core/ai_error.hpp"
#include "ai-core/call_limits.hpp"
#include "ai-core/completion.hpp"
#include "ai-core/sse.hpp"
#include "base/http.hpp"
#include "base/json_strict.hpp"

namespace zorvane::ai_core {

struct ProviderPost {
  std::string url;
  base::http::Headers headers;
  std::string body;
  // Set: a 2xx body is handed over chunk by chunk, and returning false ends the
  // transfer as finished. Unset: the 2xx body is collected whole.
  std::function<bool(std::string_view chunk)> on_chunk;
  CallLimits limits;
};

// Compact JSON; text that is not UTF-8 is written with U+FFFD.
std::string write_json(const base::Json& value);

// The whole 2xx body (empty when streamed), or the call's AiError: a transport failure
// (silence, the ceiling or a body past its cap included) or the provider's error answer.
// No redirects: credentials go only to the host they were given for.
AiResult<std::string> post_to_provider(const base::http::Client& client, const ProviderPost& post,
                                       const base::http::CancelToken* cancel);

// What a streamed answer has come to so far.
struct StreamedAnswer {
  CompletionResult result;
  std::optional<AiError> failure;
  // The provider's own end came: a body that ends before it was cut off.
  bool finished = false;
};

// Reads one event of a client's stream into `answer`, handing new text to `on_delta`; false
// once the rest of the body is not needed (the end came, or a failure).
using StreamEventReader = bool (*)(const SseEvent& event, StreamedAnswer& answer,
                                   const OnDelta& on_delta);
// Reads a whole 2xx body.
using WholeAnswerReader = AiResult<CompletionResult> (*)(const std::string& body,
                                                         const CompletionRequest& request);

// A completion once its request is built: with no `on_delta`, the whole body as `read_whole`
// reads it; else the stream's events as `read_event` reads them, whose answer counts only when
// the provider's own end came.
AiResult<CompletionResult> send_completion(const base::http::Client& client, ProviderPost post,
                                           const CompletionRequest& request,
                                           const OnDelta& on_delta,
                                           const base::http::CancelToken* cancel,
                                           WholeAnswerReader read_whole,
                                           StreamEventReader read_event);

}  // namespace zorvane::ai_core
