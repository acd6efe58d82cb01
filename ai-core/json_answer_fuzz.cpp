// libFuzzer: the answer reader never crashes, always explains a failure in its one
// form, and what it reads survives the writer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ai-core/json_answer.hpp"

using namespace zorvane::ai_core;

namespace {

// Aborts unless a failure is an InvalidResponse with the "could not parse JSON (" prefix, a
// closing ")" and a " at line " position.
template <class T>
void check_failure(const AiResult<T>& r) {
  if (r) return;
  const std::string& text = r.error().text();
  if (r.error().variant() != AiError::Variant::InvalidResponse ||
      !text.starts_with("could not parse JSON (") || !text.ends_with(")") ||
      text.find(" at line ") == std::string::npos) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view answer(reinterpret_cast<const char*>(data), size);
  auto page = parse_json_answer<PageImageOutput>(answer);
  check_failure(page);
  if (page) {
    // What was read is written back and must read again to an equal record.
    auto again = parse_json_answer<PageImageOutput>(page_image_output_to_json(*page).dump());
    if (!again || *again != *page) std::abort();
  }
  auto lines = parse_json_answer<PageLinesOutput>(answer);
  check_failure(lines);
  auto word = parse_json_answer<WordAnalysisRaw>(answer);
  check_failure(word);
  // The assembled analysis is only written, so that fuzzed content reaches the writer; the output
  // is discarded.
  if (word) (void)word_analysis_to_json(assemble_word_analysis(*word)).dump();
  return 0;
}
