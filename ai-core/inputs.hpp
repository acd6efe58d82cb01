#pragma once
// The input record of each task operation. Languages are codes as the front end gives
// them; an absent or empty source language asks the model to detect it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ai-core/records.hpp"

namespace zorvane::ai_core {

struct TranslateInput {
  std::string target_language;
  std::string style;  // "literal", "natural", "learning", "academic", "literary"; else natural
  PassageContext passage;
  std::optional<std::string> source_language;
};

struct AssistInput {
  std::string kind;  // "explain", "summarize", "grammar" or "ask"; else explain
  std::string target_language;
  std::optional<std::string> source_language;
  std::optional<std::string> question;
  std::optional<PassageContext> passage;
  std::optional<std::string> page_text;  // used only without a passage
  std::uint32_t page = 0;
};

struct WordInput {
  std::string word;
  std::string sentence;
  std::string target_language;
  std::optional<std::string> source_language;
};

struct PageImageInput {
  std::string image_base64;
  std::string media_type;
  std::string target_language;
  std::string style;
  std::optional<std::string> source_language;
  std::uint32_t page = 0;
};

// A line that on-device recognition found; the box in fractions of the page image,
// origin at the top left.
struct LineHint {
  std::string text;
  double x = 0;
  double y = 0;
  double w = 0;
  double h = 0;
};

struct PageLinesInput {
  std::string image_base64;
  std::string media_type;
  std::vector<LineHint> lines;
  std::optional<std::string> source_language;
  std::uint32_t page = 0;
};

}  // namespace zorvane::ai_core
