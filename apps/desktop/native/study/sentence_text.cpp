/*
 * Builds the normal form of a passage by copying it code point by code point without the
 * bidirectional marks, then collapsing white space, and hashes that form with SHA-256.
 */
#include "native/study/sentence_text.hpp"

#include "base/crypto.hpp"
#include "base/text.hpp"

namespace zorvane::study {
namespace {

bool is_direction_mark(char32_t c) {
  return c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

std::string normalize_sentence_text(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    // decode_utf8 moves pos past one code point; a mark is dropped by not appending its bytes.
    if (is_direction_mark(base::text::decode_utf8(text, pos))) continue;
    // The original bytes, so that a stray invalid byte passes through unchanged.
    kept.append(text.substr(start, pos - start));
  }
  return base::text::collapse_white_space(kept);
}

std::string sentence_text_hash(std::string_view text) {
  return base::sha256_hex(normalize_sentence_text(text));
}

}  // namespace zorvane::study
