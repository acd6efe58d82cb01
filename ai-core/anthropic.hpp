#pragma once
// The Anthropic Messages API.
#include <string>
#include <string_view>

#include "ai-core/call_limits.hpp"
#include "ai-core/provider.hpp"
#include "base/http.hpp"

namespace zorvane::ai_core {

class AnthropicClient final : public SharedTaskOperations {
 public:
  // `base_url` without a trailing slash.
  AnthropicClient(std::string api_key, std::string base_url, base::http::ClientHandle client,
                  CallLimits limits = {});

  std::string_view id() const override { return "anthropic"; }
  // Streams server-sent events when `on_delta` is set, else asks for the whole answer.
  AiResult<CompletionResult> complete(const CompletionRequest& request, const OnDelta& on_delta,
                                      const CancelToken* cancel = nullptr) const override;

 private:
  std::string api_key_;
  std::string base_url_;
  base::http::ClientHandle client_;
  CallLimits limits_;
};

// Models for which the provider is asked to fall back on its own (whole name, exact).
bool is_fallback_model(std::string_view model);

// The request body (keys in byte order when written).
base::Json anthropic_request_body(const CompletionRequest& request, bool stream);

// Overwrites each count the value gives as a non-negative integer; leaves the others.
void parse_anthropic_usage(const base::Json& value, TokenUsage& usage);

}  // namespace zorvane::ai_core
