#pragma once
// Reading a word analysis back: from its cached JSON text or from the product AI service's
// answer. Keys in any order, unknown keys skipped; surfaceForm, meaning and otherMeanings
// required; the other six absent or null when missing.
#include <string>
#include <string_view>

#include "ai-core/records.hpp"
#include "base/json_strict.hpp"
#include "base/result.hpp"

namespace zorvane::ai {

base::Result<ai_core::WordAnalysis, std::string> word_analysis_from_json(const base::Json& value);
// White space around the object is allowed; anything else after it, or a key given
// twice, makes the text unreadable.
base::Result<ai_core::WordAnalysis, std::string> read_word_analysis_text(std::string_view text);

}  // namespace zorvane::ai
