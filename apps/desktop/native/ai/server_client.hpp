#pragma once
// The client of the product's own AI service: the reader's access token instead of a
// provider key, the reader's quality instead of a model, one renewal after HTTP 401.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "ai-core/call_limits.hpp"
#include "ai-core/provider.hpp"
#include "base/http.hpp"
#include "base/json_strict.hpp"
#include "native/ai/token_source.hpp"

namespace zorvane::ai {

inline constexpr std::string_view kServerProviderId = "zorvane";
inline constexpr std::string_view kReadingTasksOnly = "Zorvane's AI handles reading tasks only";
inline constexpr std::string_view kStreamClosedEarly =
    "the connection to Zorvane closed before the answer finished";
inline constexpr std::string_view kStreamErrorMessage = "The AI request failed.";

// A refused answer: its status and as much of its body as arrived.
struct ServerAnswer {
  int status = 0;
  std::string body;
};

// Gets the chunks of a 2xx body; returning false ends the read there.
using ChunkReader = std::function<bool(std::string_view chunk)>;

class ServerAiClient final : public ai_core::AiProvider {
 public:
  // `source` may be null: then a 401 is not renewed.
  ServerAiClient(base::http::ClientHandle client, std::string api_base, std::string access_token,
                 std::string quality, std::shared_ptr<AccessTokenSource> source,
                 ai_core::CallLimits limits = {});

  std::string_view id() const override { return kServerProviderId; }
  ai_core::AiResult<ai_core::CompletionResult> complete(
      const ai_core::CompletionRequest& request, const ai_core::OnDelta& on_delta,
      const ai_core::CancelToken* cancel = nullptr) const override;
  ai_core::AiResult<ai_core::CompletionResult> translate(
      const ai_core::ModelChoice& choice, const ai_core::TranslateInput& input,
      const ai_core::OnDelta& on_delta,
      const ai_core::CancelToken* cancel = nullptr) const override;
  ai_core::AiResult<ai_core::CompletionResult> assist_explain(
      const ai_core::ModelChoice& choice, const ai_core::AssistInput& input,
      const ai_core::OnDelta& on_delta,
      const ai_core::CancelToken* cancel = nullptr) const override;
  ai_core::AiResult<ai_core::CompletionResult> assist_grammar(
      const ai_core::ModelChoice& choice, const ai_core::AssistInput& input,
      const ai_core::OnDelta& on_delta,
      const ai_core::CancelToken* cancel = nullptr) const override;
  ai_core::AiResult<ai_core::CompletionResult> assist_ask(
      const ai_core::ModelChoice& choice, const ai_core::AssistInput& input,
      const ai_core::OnDelta& on_delta,
      const ai_core::CancelToken* cancel = nullptr) const override;
  ai_core::AiResult<ai_core::StructuredAnswer<ai_core::WordAnalysis>> describe_word(
      const ai_core::ModelChoice& choice, const ai_core::WordInput& input,
      const ai_core::CancelToken* cancel = nullptr) const override;
  ai_core::AiResult<ai_core::StructuredAnswer<ai_core::PageImageOutput>> translate_page(
      const ai_core::ModelChoice& choice, const ai_core::PageImageInput& input,
      const ai_core::CancelToken* cancel = nullptr) const override;
  ai_core::AiResult<ai_core::StructuredAnswer<ai_core::PageLinesOutput>> read_page_lines(
      const ai_core::ModelChoice& choice, const ai_core::PageLinesInput& input,
      const ai_core::CancelToken* cancel = nullptr) const override;

  // Posts `body` to the API base + `path` with the bearer token and x-app-version; after a
  // 401 the token source is asked once for a fresh token and the request repeated once.
  // A 2xx body goes to `reader` when given (else it is collected into the answer); any
  // other answer comes back whole for the caller to judge.
  ai_core::AiResult<ServerAnswer> server_post_json(std::string_view path, const base::Json& body,
                                                   const ChunkReader& reader,
                                                   const ai_core::CancelToken* cancel) const;
  // The 2xx answer as one JSON value; any other status through server_error_from_response.
  ai_core::AiResult<base::Json> server_json_call(std::string_view path, const base::Json& body,
                                                 const ai_core::CancelToken* cancel) const;

  const std::string& quality() const { return quality_; }

 private:
  ai_core::AiResult<ServerAnswer> post_once(std::string_view path, const std::string& token,
                                            const std::string& body, const ChunkReader& reader,
                                            const ai_core::CancelToken* cancel) const;

  base::http::ClientHandle client_;
  std::string api_base_;
  std::string access_token_;
  std::string quality_;
  std::shared_ptr<AccessTokenSource> source_;
  ai_core::CallLimits limits_;
};

// The server variant of AiError from a refused answer.
ai_core::AiError server_error_from_response(const ServerAnswer& answer);

base::Json passage_context_body(const ai_core::PassageContext& context);
base::Json build_translate_body(std::string_view quality, const ai_core::TranslateInput& input);
base::Json build_assist_body(std::string_view quality, const ai_core::AssistInput& input);
base::Json build_word_body(std::string_view quality, const ai_core::WordInput& input);
base::Json build_vision_body(std::string_view quality, const ai_core::PageImageInput& input);
base::Json build_lines_body(std::string_view quality, const ai_core::PageLinesInput& input);

// Sends a streamed operation and reads its server-sent events into the answer; each delta
// goes to `on_delta` as it arrives.
ai_core::AiResult<ai_core::CompletionResult> read_server_stream(const ServerAiClient& client,
                                                                std::string_view path,
                                                                const base::Json& body,
                                                                const ai_core::OnDelta& on_delta,
                                                                const ai_core::CancelToken* cancel);

}  // namespace zorvane::ai
