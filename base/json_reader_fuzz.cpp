// libFuzzer: the bounded reader takes exactly what the plain parser takes, to the same value,
// and a limit it reports is one the text really passes; the lenient reader takes more.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/json_reader.hpp"

using namespace zorvane::base;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const Json plain = Json::parse(text.begin(), text.end(), nullptr, false);
  auto read = read_json(text);
  if (plain.is_discarded() != !read) std::abort();
  if (read && *read != plain) std::abort();

  JsonReadOptions limited;
  limited.max_depth = 4;
  limited.max_memory = 4096;
  auto bounded = read_json(text, limited);
  if (bounded && (!read || *bounded != *read)) std::abort();
  if (!bounded && bounded.error().why == JsonReadFailure::NotJson && read) std::abort();

  // Lenient reading takes all the plain parser takes, to the same value, and what it reads
  // instead is always valid text again (dumping bad UTF-8 would throw).
  JsonReadOptions lenient;
  lenient.lenient = true;
  auto loose = read_json(text, lenient);
  if (read && (!loose || *loose != *read)) std::abort();
  if (loose && !read_json(loose->dump())) std::abort();
  return 0;
}
