#pragma once
// One POST to a provider, shared by the two key-based clients.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "ai-core/ai_error.hpp"
#include "ai-core/call_limits.hpp"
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

}  // namespace zorvane::ai_core
