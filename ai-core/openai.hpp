#pragma once
// OpenAI-style chat completions: DeepSeek, Google Gemini's OpenAI-compatible endpoint
// and any endpoint the user configures.
#include <optional>
#include <string>
#include <string_view>

#include "ai-core/call_limits.hpp"
#include "ai-core/provider.hpp"
#include "base/http.hpp"

namespace zorvane::ai_core {

enum class OpenAiFlavor { OpenAiCompatible, DeepSeek, Gemini };

// "openai_compatible", "deepseek", "gemini".
std::string_view openai_flavor_id(OpenAiFlavor flavor);

class OpenAiCompatibleClient final : public SharedTaskOperations {
 public:
  // `base_url` without a trailing slash (a Gemini base ends in "/v1beta/openai");
  // `api_key` absent: no Authorization header.
  OpenAiCompatibleClient(std::string base_url, std::optional<std::string> api_key,
                         base::http::ClientHandle client, OpenAiFlavor flavor,
                         CallLimits limits = {});

  std::string_view id() const override;
  // Streams server-sent events when `on_delta` is set, else asks for the whole answer.
  AiResult<CompletionResult> complete(const CompletionRequest& request, const OnDelta& on_delta,
                                      const CancelToken* cancel = nullptr) const override;

 private:
  std::string base_url_;
  std::optional<std::string> api_key_;
  base::http::ClientHandle client_;
  OpenAiFlavor flavor_;
  CallLimits limits_;
};

// The request body (keys in byte order when written).
base::Json openai_request_body(const CompletionRequest& request, OpenAiFlavor flavor, bool stream);

// Token counts of a usage object; none when it has no non-negative `prompt_tokens`.
std::optional<TokenUsage> parse_openai_usage(const base::Json& usage);

}  // namespace zorvane::ai_core
