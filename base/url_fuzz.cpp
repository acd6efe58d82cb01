// libFuzzer: decoding never crashes, and any bytes survive each path segment encoding: the
// encoded text is one segment of the characters it keeps and escapes, and decodes back whole.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/url.hpp"

using namespace zorvane::base;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string decoded = url::percent_decode(bytes);
  if (decoded.size() > bytes.size()) std::abort();

  const std::string segment = url::encode_keeping_unreserved(bytes);
  for (const char c : segment) {
    const bool unreserved = std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' ||
                            c == '_' || c == '~' || c == '%';
    if (!unreserved) std::abort();
  }
  if (url::percent_decode(segment) != bytes) std::abort();

  const std::string readable = url::encode_keeping_path_characters(bytes);
  for (const char c : readable) {
    if (c <= ' ' || c > '~' || c == '/' || c == '\\' || c == '?' || c == '#') std::abort();
  }
  if (url::percent_decode(readable) != bytes) std::abort();

  const std::size_t half = size / 2;
  const std::string form = url::form_encode({{bytes.substr(0, half), bytes.substr(half)}});
  if (form.find('=') == std::string::npos) std::abort();
  return 0;
}
