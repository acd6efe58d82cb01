#pragma once
#include <string>
#include <string_view>

namespace zorvane::base::url {

// Decodes %XX escapes into bytes; a malformed escape stays as written, as URL
// parsers leave it. The result may not be valid UTF-8.
std::string percent_decode(std::string_view s);

}  // namespace zorvane::base::url
