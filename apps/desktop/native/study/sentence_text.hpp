#pragma once
// The normal form of a passage before it is hashed. Saved sentences and the AI result cache
// both key their rows by it, so one passage is recognised however it was selected.
#include <string>
#include <string_view>

namespace zorvane::study {

// Drops the bidirectional marks, embeddings, overrides and isolates (U+200E, U+200F,
// U+202A–U+202E, U+2066–U+2069), then trims and turns each run of white space into one
// U+0020. Nothing else changes: no case folding, no normalisation form.
std::string normalize_sentence_text(std::string_view text);

// SHA-256 of the normal form, 64 lower-case hexadecimal digits.
std::string sentence_text_hash(std::string_view text);

}  // namespace zorvane::study
