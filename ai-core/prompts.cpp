#include "ai-core/prompts.hpp"

#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "ai-core/languages.hpp"
#include "ai-core/prompt_texts.hpp"
#include "base/text.hpp"

namespace zorvane::ai_core {
namespace {

std::optional<std::string_view> view(const std::optional<std::string>& s) {
  if (!s) return std::nullopt;
  return std::string_view(*s);
}

CompletionRequest request(ModelChoice choice, std::string system, std::vector<ContentPart> parts,
                          std::optional<base::Json> schema, std::uint32_t max_tokens) {
  CompletionRequest r;
  r.model = std::move(choice.model);
  r.effort = std::move(choice.effort);
  r.system = std::move(system);
  r.parts = std::move(parts);
  r.response_schema = std::move(schema);
  r.max_tokens = max_tokens;
  return r;
}

}  // namespace

CompletionRequest build_plain_translation_prompt(ModelChoice choice, const TranslateInput& input) {
  std::string source = language_label(view(input.source_language));
  std::string target = language_label(input.target_language);
  std::string system =
      prompt_text::plain_translation_system(source, target, style_text(input.style));
  std::vector<ContentPart> parts;
  parts.push_back(ContentPart::text(format_context_blocks(input.passage, source)));
  return request(std::move(choice), std::move(system), std::move(parts), std::nullopt, 16000);
}

CompletionRequest build_assist_prompt(ModelChoice choice, const AssistInput& input) {
  std::string source = language_label(view(input.source_language));
  std::string target = language_label(input.target_language);
  std::string system = prompt_text::assist_system(
      prompt_text::assist_instruction(input.kind, source, target), target, input.page);
  std::string user;
  if (input.passage) {
    user = format_context_blocks(*input.passage, source);
  } else if (input.page_text) {
    user = prompt_text::assist_page_block(source, input.page, *input.page_text);
  }
  if (input.question) {
    std::string_view question = base::text::trim(*input.question);
    if (!question.empty()) {
      user += prompt_text::kQuestionIntro;
      user += question;
    }
  }
  std::vector<ContentPart> parts;
  parts.push_back(ContentPart::text(std::move(user)));
  return request(std::move(choice), std::move(system), std::move(parts), std::nullopt, 16000);
}

CompletionRequest build_word_analysis_prompt(ModelChoice choice, const WordInput& input) {
  std::string source = language_label(view(input.source_language));
  std::string target = language_label(input.target_language);
  std::vector<ContentPart> parts;
  parts.push_back(ContentPart::text(prompt_text::word_block(source, input.sentence, input.word)));
  return request(std::move(choice), prompt_text::word_analysis_system(source, target),
                 std::move(parts), prompt_text::word_analysis_schema(), 8000);
}

CompletionRequest build_translation_prompt(ModelChoice choice, const PageImageInput& input) {
  std::string source = language_label(view(input.source_language));
  std::string target = language_label(input.target_language);
  std::vector<ContentPart> parts;
  parts.push_back(ContentPart::image(input.media_type, input.image_base64));
  parts.push_back(ContentPart::text(prompt_text::page_translation_user(input.page)));
  return request(
      std::move(choice),
      prompt_text::page_translation_system(input.page, source, target, style_text(input.style)),
      std::move(parts), prompt_text::page_translation_schema(), 32000);
}

std::string format_percent(double fraction) {
  double tenths = std::round(fraction * 1000.0);  // halves away from zero
  // Boxes are fractions of the page; anything wild is shown as 0 rather than overflowing.
  if (!std::isfinite(tenths) || std::fabs(tenths) > 1e15) tenths = 0;
  auto n = static_cast<long long>(tenths);
  if (n % 10 == 0) return fmt::format("{}", n / 10);
  return fmt::format("{}{}.{}", n < 0 ? "-" : "", std::llabs(n) / 10, std::llabs(n) % 10);
}

CompletionRequest build_page_reading_prompt(ModelChoice choice, const PageLinesInput& input) {
  std::string source = language_label(view(input.source_language));
  std::string lines;
  std::size_t n = 0;
  for (const LineHint& line : input.lines) {
    lines += prompt_text::page_reading_line(
        ++n, format_percent(line.y), format_percent(line.y + line.h), format_percent(line.x),
        format_percent(line.x + line.w), base::text::trim(line.text));
  }
  std::vector<ContentPart> parts;
  parts.push_back(ContentPart::image(input.media_type, input.image_base64));
  parts.push_back(ContentPart::text(prompt_text::page_reading_user(input.page, lines)));
  return request(std::move(choice), prompt_text::page_reading_system(input.page, source),
                 std::move(parts), prompt_text::page_lines_schema(), 16000);
}

}  // namespace zorvane::ai_core
