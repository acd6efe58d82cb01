// libFuzzer: the strict reader never crashes, explains every refusal with its place, and what
// it accepts reads back unchanged from its own text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/json_strict.hpp"

using namespace zorvane::base;

namespace {

// A refusal names its place, as its line and column say (column 0: before a line's first byte).
void check_refusal(const JsonError& e) {
  const std::string place =
      " at line " + std::to_string(e.line) + " column " + std::to_string(e.column);
  if (e.line == 0 || e.message.size() <= place.size() || !e.message.ends_with(place)) std::abort();
}

template <class J, class Parse>
void check(std::string_view text, Parse parse) {
  auto value = parse(text);
  if (!value) return check_refusal(value.error());
  auto again = parse(value->dump());
  if (!again || *again != *value) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check<Json>(text, [](std::string_view t) { return parse_json_strict(t); });
  check<OrderedJson>(text, [](std::string_view t) { return parse_ordered_json_strict(t); });
  return 0;
}
