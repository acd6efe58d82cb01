#pragma once
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace zorvane::base::url {

// Decodes %XX escapes into bytes; a malformed escape stays as written, as URL
// parsers leave it. The result may not be valid UTF-8.
std::string percent_decode(std::string_view s);

// The percent-encoders: each keeps the bytes it names and writes every other byte as %XX
// (upper-case hexadecimal), so the result decodes back to the bytes given.

// Keeps only the unreserved characters (letters, digits, "-._~"): the text is one path
// segment or query value for any server.
std::string encode_keeping_unreserved(std::string_view s);

// Keeps every printable ASCII character outside the URL standard's path percent-encode set
// (space, `"#<>?` and the grave accent, braces), less "/", "%" and "\": the text stays one
// path segment and reads as a browser would write it ("My%20Book(1).pdf").
std::string encode_keeping_path_characters(std::string_view s);

// application/x-www-form-urlencoded pairs joined by "&": keeps letters, digits and "*-._",
// writes a space as "+".
using FormPair = std::pair<std::string_view, std::string_view>;
std::string form_encode(std::span<const FormPair> pairs);
inline std::string form_encode(std::initializer_list<FormPair> pairs) {
  return form_encode(std::span(pairs.begin(), pairs.size()));
}

}  // namespace zorvane::base::url
