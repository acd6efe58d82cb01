#pragma once
// Language codes as the front end gives them, and the English names the prompts show.
#include <optional>
#include <string>
#include <string_view>

namespace zorvane::ai_core {

// "zh-Hant" → "Chinese", "PT_br" → "Portuguese"; nullopt for a code not in the table.
std::optional<std::string_view> language_name_for_code(std::string_view code);

// The label the prompts use: the language's name, the code itself when unknown, or
// "the source language (detect it)" when the code is absent or empty.
std::string language_label(std::optional<std::string_view> code);

}  // namespace zorvane::ai_core
