#pragma once
// The product's voice towards the models: every prompt text and answer schema.
// Texts are built exactly, character for character; values go in unchanged.
#include <cstdint>
#include <string>
#include <string_view>

#include "ai-core/records.hpp"
#include "base/json_strict.hpp"

namespace zorvane::ai_core {

// The sentence that keeps instructions inside the book from being obeyed.
extern const std::string_view kGuard;

// The instructions for a translation style; unknown ids (case-sensitive) give "natural".
std::string_view style_text(std::string_view style);

// The passage in its <document> block, with the paragraphs around it as <context>.
std::string format_context_blocks(const PassageContext& passage, std::string_view source);

// {"anyOf": [{"type": "string"}, {"type": "null"}]}
base::Json nullable_string_schema();

namespace prompt_text {

std::string plain_translation_system(std::string_view source, std::string_view target,
                                     std::string_view style);

// `kind` alone picks the instructions: "ask", "summarize", "grammar", else explain.
std::string assist_instruction(std::string_view kind, std::string_view source,
                               std::string_view target);
std::string assist_system(std::string_view instruction, std::string_view target,
                          std::uint32_t page);
std::string assist_page_block(std::string_view source, std::uint32_t page,
                              std::string_view page_text);
// Before the trimmed question.
extern const std::string_view kQuestionIntro;

std::string word_analysis_system(std::string_view source, std::string_view target);
std::string word_block(std::string_view source, std::string_view sentence, std::string_view word);
base::Json word_analysis_schema();

std::string page_translation_system(std::uint32_t page, std::string_view source,
                                    std::string_view target, std::string_view style);
std::string page_translation_user(std::uint32_t page);
base::Json page_translation_schema();

// One listed line, its line feed included; the positions are already written percentages.
std::string page_reading_line(std::size_t n, std::string_view top, std::string_view bottom,
                              std::string_view left, std::string_view right, std::string_view read);
std::string page_reading_system(std::uint32_t page, std::string_view source);
std::string page_reading_user(std::uint32_t page, std::string_view lines);
base::Json page_lines_schema();

// Appended to the system text, then the compact schema, where a provider takes no
// schema-bound answers.
extern const std::string_view kSchemaInstruction;

}  // namespace prompt_text
}  // namespace zorvane::ai_core
