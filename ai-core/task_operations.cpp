// The seven task operations of the key-based clients: build the task's prompt, run
// the client's own `complete`, and read structured answers into their records.
#include "ai-core/json_answer.hpp"
#include "ai-core/prompts.hpp"
#include "ai-core/provider.hpp"

namespace zorvane::ai_core {
namespace {

// A failed completion passes through unchanged. Otherwise the completion text is parsed into T,
// and a parse failure is returned as the parser gave it. On success the record is paired with the
// whole completion, so the caller keeps the raw text and model name.
template <class T>
AiResult<StructuredAnswer<T>> read_structured(AiResult<CompletionResult> completed) {
  if (!completed) return base::err(std::move(completed).error());
  auto record = parse_json_answer<T>(completed->text);
  if (!record) return base::err(std::move(record).error());
  return StructuredAnswer<T>{std::move(*record), std::move(*completed)};
}

}  // namespace

// Streamed tasks hand `on_delta` straight to the client's `complete`. An empty callback there is
// what the tests use to get a non-streamed request.
AiResult<CompletionResult> SharedTaskOperations::translate(const ModelChoice& choice,
                                                           const TranslateInput& input,
                                                           const OnDelta& on_delta,
                                                           const CancelToken* cancel) const {
  return complete(build_plain_translation_prompt(choice, input), on_delta, cancel);
}

// The three assist operations build the same prompt from `input`. The kind in the input picks the
// instructions, not which of the three is called.
AiResult<CompletionResult> SharedTaskOperations::assist_explain(const ModelChoice& choice,
                                                                const AssistInput& input,
                                                                const OnDelta& on_delta,
                                                                const CancelToken* cancel) const {
  return complete(build_assist_prompt(choice, input), on_delta, cancel);
}

// Same prompt and call as assist_explain.
AiResult<CompletionResult> SharedTaskOperations::assist_grammar(const ModelChoice& choice,
                                                                const AssistInput& input,
                                                                const OnDelta& on_delta,
                                                                const CancelToken* cancel) const {
  return complete(build_assist_prompt(choice, input), on_delta, cancel);
}

// Same prompt and call as assist_explain.
AiResult<CompletionResult> SharedTaskOperations::assist_ask(const ModelChoice& choice,
                                                            const AssistInput& input,
                                                            const OnDelta& on_delta,
                                                            const CancelToken* cancel) const {
  return complete(build_assist_prompt(choice, input), on_delta, cancel);
}

// Structured tasks pass an empty OnDelta, so their requests are not streamed. The raw record is
// then assembled, trimming its optional texts and capping its other meanings at four, while the
// completion is moved along unchanged.
AiResult<StructuredAnswer<WordAnalysis>> SharedTaskOperations::describe_word(
    const ModelChoice& choice, const WordInput& input, const CancelToken* cancel) const {
  auto raw = read_structured<WordAnalysisRaw>(
      complete(build_word_analysis_prompt(choice, input), OnDelta(), cancel));
  if (!raw) return base::err(std::move(raw).error());
  return StructuredAnswer<WordAnalysis>{assemble_word_analysis(std::move(raw->record)),
                                        std::move(raw->completion)};
}

// The page translation comes back exactly as parsed, with no cleanup step.
AiResult<StructuredAnswer<PageImageOutput>> SharedTaskOperations::translate_page(
    const ModelChoice& choice, const PageImageInput& input, const CancelToken* cancel) const {
  return read_structured<PageImageOutput>(
      complete(build_translation_prompt(choice, input), OnDelta(), cancel));
}

// Page lines are not filtered either: a line with empty text is kept.
AiResult<StructuredAnswer<PageLinesOutput>> SharedTaskOperations::read_page_lines(
    const ModelChoice& choice, const PageLinesInput& input, const CancelToken* cancel) const {
  return read_structured<PageLinesOutput>(
      complete(build_page_reading_prompt(choice, input), OnDelta(), cancel));
}

}  // namespace zorvane::ai_core
