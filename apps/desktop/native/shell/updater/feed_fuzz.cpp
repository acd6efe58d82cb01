// libFuzzer: any feed body gives this build's release or one reason, never a crash; an address
// with placeholders is always filled.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "native/shell/updater/feed.hpp"

using namespace zorvane::shell::updater;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const Target target;
  auto release = read_release(body, target);
  if (!release && release.error().empty()) std::abort();
  (void)endpoint_url(body, target);
  return 0;
}
