#pragma once
// Reading a model's answer text into a record.
#include <string_view>

#include "ai-core/ai_error.hpp"
#include "ai-core/records.hpp"

namespace zorvane::ai_core {

// Trims the answer, keeps the text from its first "{" to its last "}" (when they come
// in that order), and reads that as one record: required keys present, no known key
// twice, unknown keys skipped, nothing but white space after the value. Failure:
// InvalidResponse "could not parse JSON (<reader's message>)"; the reader's messages
// end with " at line L column C" and name missing and repeated keys as
// "missing field `k`" and "duplicate field `k`".
template <class T>
AiResult<T> parse_json_answer(std::string_view answer);

template <>
AiResult<PageImageOutput> parse_json_answer<PageImageOutput>(std::string_view answer);
template <>
AiResult<PageLinesOutput> parse_json_answer<PageLinesOutput>(std::string_view answer);
template <>
AiResult<WordAnalysisRaw> parse_json_answer<WordAnalysisRaw>(std::string_view answer);

}  // namespace zorvane::ai_core
