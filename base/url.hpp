#pragma once
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace zorvane::base::url {

// Decodes %XX escapes into bytes; a malformed escape stays as written, as URL
// parsers leave it. The result may not be valid UTF-8.
std::string percent_decode(std::string_view s);

// Every byte but the unreserved ones (letters, digits, "-._~") as %XX: the text stays
// one path segment.
std::string encode_path_segment(std::string_view s);

// application/x-www-form-urlencoded pairs joined by "&" (space as "+").
std::string form_encode(std::initializer_list<std::pair<std::string_view, std::string_view>> pairs);

}  // namespace zorvane::base::url
