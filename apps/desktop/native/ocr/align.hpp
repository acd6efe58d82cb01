#pragma once
// Lays the text an AI model read for each recognised line over that line's word boxes.
#include <optional>
#include <string>
#include <vector>

#include "ai-core/records.hpp"
#include "native/ocr/records.hpp"

namespace zorvane::ocr {

// Above this many words in one line of the answer, the words are spread over the line's
// box by character count instead of being matched to the word boxes: the matching grows
// with the square of the count, and a runaway answer must not stall the command.
inline constexpr std::size_t kMaxAlignedTokens = 400;

// One word per token, placed by character count; right to left for right-to-left runs.
std::vector<OcrWord> split_tokens_over_box(const std::vector<std::string>& tokens,
                                           const NormRect& box);

std::vector<OcrLine> align_ai_lines(const std::vector<OcrLine>& recognized,
                                    const std::vector<ai_core::LineText>& answer,
                                    const std::optional<std::string>& source_language);

}  // namespace zorvane::ocr
