// libFuzzer: any URL handed over gives no path or an absolute one with its dot segments gone.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "native/documents/file_url.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view url(reinterpret_cast<const char*>(data), size);
  const auto path = zorvane::documents::file_url_to_path(url);
  if (!path) return 0;
  if (!path->starts_with('/')) std::abort();
  // Without escapes nothing is decoded, so the path has no "." or ".." segment left: read
  // again as a URL it stays the same. (An escaped "/" may make new segments, on purpose.)
  if (url.find('%') == std::string_view::npos && path->find_first_of("?#") == std::string::npos &&
      zorvane::documents::file_url_to_path("file://" + *path) != path) {
    std::abort();
  }
  return 0;
}
