#pragma once
// Prompt builders: each turns a task's input record into the request sent to a model.
// They cannot fail.
#include "ai-core/completion.hpp"
#include "ai-core/inputs.hpp"

namespace zorvane::ai_core {

// The passage with its context; free text; 16000 tokens.
CompletionRequest build_plain_translation_prompt(ModelChoice choice, const TranslateInput& input);
// Instructions by `kind`; the passage, else the page text, then the question; 16000 tokens.
CompletionRequest build_assist_prompt(ModelChoice choice, const AssistInput& input);
// The word in its sentence; the word-analysis schema; 8000 tokens.
CompletionRequest build_word_analysis_prompt(ModelChoice choice, const WordInput& input);
// The page image, then the request to transcribe and translate; 32000 tokens.
CompletionRequest build_translation_prompt(ModelChoice choice, const PageImageInput& input);
// The page image, then the listed lines to read again; 16000 tokens.
CompletionRequest build_page_reading_prompt(ModelChoice choice, const PageLinesInput& input);

// A page fraction as a percentage with one decimal, halves away from zero, shortest
// form: 0.5 → "50", 0.1234 → "12.3", 0.0125 → "1.3".
std::string format_percent(double fraction);

}  // namespace zorvane::ai_core
