#pragma once
// Lossy UTF-8 for bytes off the wire.
#include <cstddef>
#include <string>
#include <string_view>

namespace zorvane::ai_core {

// Appends `in` to `out` with every invalid sequence replaced by U+FFFD, except a
// sequence at the very end that is still valid as far as it goes: that one is left
// out, and its length is returned (0 when `in` ends on a character boundary).
std::size_t utf8_append_lossy(std::string& out, std::string_view in);

// The whole of `in`, a cut character at the end included, made valid.
std::string utf8_lossy(std::string_view in);

bool utf8_valid(std::string_view in);

}  // namespace zorvane::ai_core
