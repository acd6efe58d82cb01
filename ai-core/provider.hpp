#pragma once
// The provider-neutral AI interface.
//
// Every operation but `id` blocks until the answer is in: callers run it on a worker
// or the blocking pool and await it there. `cancel` (may be null) stops the call from
// any thread: the transfer ends and its connection is closed at the next libcurl
// callback, pieces already given to `on_delta` stay delivered, and the call then
// returns an error that the canceller is expected to drop. A provider is never
// changed by an operation; one object may serve several calls at once.
#include <string_view>

#include "ai-core/ai_error.hpp"
#include "ai-core/completion.hpp"
#include "ai-core/inputs.hpp"
#include "ai-core/records.hpp"
#include "base/http.hpp"

namespace zorvane::ai_core {

using CancelToken = base::http::CancelToken;

// The record a structured task reads from the answer, with the answer itself.
template <class T>
struct StructuredAnswer {
  T record;
  CompletionResult completion;
};

class AiProvider {
 public:
  virtual ~AiProvider() = default;

  // "openai_compatible", "deepseek", "gemini", "anthropic", …
  virtual std::string_view id() const = 0;
  // `on_delta` empty: the answer may be asked for in one piece.
  virtual AiResult<CompletionResult> complete(const CompletionRequest& request,
                                              const OnDelta& on_delta,
                                              const CancelToken* cancel = nullptr) const = 0;
  virtual AiResult<CompletionResult> translate(const ModelChoice& choice,
                                               const TranslateInput& input, const OnDelta& on_delta,
                                               const CancelToken* cancel = nullptr) const = 0;
  virtual AiResult<CompletionResult> assist_explain(const ModelChoice& choice,
                                                    const AssistInput& input,
                                                    const OnDelta& on_delta,
                                                    const CancelToken* cancel = nullptr) const = 0;
  virtual AiResult<CompletionResult> assist_grammar(const ModelChoice& choice,
                                                    const AssistInput& input,
                                                    const OnDelta& on_delta,
                                                    const CancelToken* cancel = nullptr) const = 0;
  virtual AiResult<CompletionResult> assist_ask(const ModelChoice& choice, const AssistInput& input,
                                                const OnDelta& on_delta,
                                                const CancelToken* cancel = nullptr) const = 0;
  virtual AiResult<StructuredAnswer<WordAnalysis>> describe_word(
      const ModelChoice& choice, const WordInput& input,
      const CancelToken* cancel = nullptr) const = 0;
  virtual AiResult<StructuredAnswer<PageImageOutput>> translate_page(
      const ModelChoice& choice, const PageImageInput& input,
      const CancelToken* cancel = nullptr) const = 0;
  virtual AiResult<StructuredAnswer<PageLinesOutput>> read_page_lines(
      const ModelChoice& choice, const PageLinesInput& input,
      const CancelToken* cancel = nullptr) const = 0;
};

// The two key-based clients: `id` and `complete` are their own; the seven task
// operations build the task's prompt, run `complete` and read structured answers.
class SharedTaskOperations : public AiProvider {
 public:
  AiResult<CompletionResult> translate(const ModelChoice& choice, const TranslateInput& input,
                                       const OnDelta& on_delta,
                                       const CancelToken* cancel = nullptr) const override;
  AiResult<CompletionResult> assist_explain(const ModelChoice& choice, const AssistInput& input,
                                            const OnDelta& on_delta,
                                            const CancelToken* cancel = nullptr) const override;
  AiResult<CompletionResult> assist_grammar(const ModelChoice& choice, const AssistInput& input,
                                            const OnDelta& on_delta,
                                            const CancelToken* cancel = nullptr) const override;
  AiResult<CompletionResult> assist_ask(const ModelChoice& choice, const AssistInput& input,
                                        const OnDelta& on_delta,
                                        const CancelToken* cancel = nullptr) const override;
  AiResult<StructuredAnswer<WordAnalysis>> describe_word(
      const ModelChoice& choice, const WordInput& input,
      const CancelToken* cancel = nullptr) const override;
  AiResult<StructuredAnswer<PageImageOutput>> translate_page(
      const ModelChoice& choice, const PageImageInput& input,
      const CancelToken* cancel = nullptr) const override;
  AiResult<StructuredAnswer<PageLinesOutput>> read_page_lines(
      const ModelChoice& choice, const PageLinesInput& input,
      const CancelToken* cancel = nullptr) const override;
};

}  // namespace zorvane::ai_core
