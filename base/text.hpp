#pragma once
// UTF-8 text helpers. White space is the Unicode White_Space property.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/crypto.hpp"

namespace zorvane::base::text {

bool is_white_space(char32_t c);
bool is_valid_utf8(std::string_view s);

// Decodes one scalar value at `pos` (advancing it); invalid bytes give U+FFFD and advance by one.
char32_t decode_utf8(std::string_view s, std::size_t& pos);
void append_utf8(std::string& out, char32_t c);

// Appends `in` to `out` with every invalid sequence (its longest valid-looking start) replaced
// by one U+FFFD, except a sequence at the very end that is still valid as far as it goes: that
// one is left out, and its length is returned (0 when `in` ends on a character boundary).
// For bytes off the wire that arrive in pieces.
std::size_t utf8_append_lossy(std::string& out, std::string_view in);

// The whole of `in`, a cut character at the end included, made valid as above.
std::string utf8_lossy(std::string_view in);

std::string_view trim(std::string_view s);  // both ends
// Trims, and turns every run of white space inside into one U+0020.
std::string collapse_white_space(std::string_view s);

// Number of Unicode scalar values.
std::size_t count_chars(std::string_view s);
// The first n scalar values (the whole text when it has n or fewer).
std::string truncate_chars(std::string_view s, std::size_t n);
// The longest prefix of at most `max_bytes` bytes that ends on a scalar boundary.
std::string_view cut_bytes(std::string_view s, std::size_t max_bytes);

std::string to_lower_ascii(std::string_view s);
// Full Unicode lower-case mapping (one letter may become several); invalid bytes become U+FFFD.
std::string to_lower_unicode(std::string_view s);
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

// Drops the bytes found in `blanks` from both ends (protocol white space, ASCII only).
std::string_view trim_bytes(std::string_view s, std::string_view blanks);

// The normal form of a passage before it is hashed: saved sentences and the AI result cache
// both key their rows by it, so one passage is recognised however it was selected. Drops the
// bidirectional marks, embeddings, overrides and isolates (U+200E, U+200F, U+202A–U+202E,
// U+2066–U+2069), then trims and turns each run of white space into one U+0020. Nothing else
// changes: no case folding, no normalisation form.
std::string normalize_sentence_text(std::string_view text);

// SHA-256 of the normal form, 64 lower-case hexadecimal digits.
inline std::string sentence_text_hash(std::string_view text) {
  return sha256_hex(normalize_sentence_text(text));
}

}  // namespace zorvane::base::text
