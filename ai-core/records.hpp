#pragma once
// The small records the AI tasks exchange with the models, the front end and the cache.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json_strict.hpp"
#include "base/result.hpp"

namespace zorvane::ai_core {

// The selected passage with its surrounding paragraphs (camelCase keys).
struct PassageContext {
  std::string selected;
  std::optional<std::string> paragraph;
  std::optional<std::string> before;
  std::optional<std::string> after;
  bool whole_page = false;

  bool operator==(const PassageContext&) const = default;
};

struct ParagraphPair {
  std::string source;
  std::string translation;

  bool operator==(const ParagraphPair&) const = default;
};

struct PageImageOutput {
  std::optional<std::string> source_language;
  std::vector<ParagraphPair> paragraphs;

  bool operator==(const PageImageOutput&) const = default;
};

struct LineText {
  std::uint32_t id = 0;
  std::string text;

  bool operator==(const LineText&) const = default;
};

struct PageLinesOutput {
  std::vector<LineText> lines;

  bool operator==(const PageLinesOutput&) const = default;
};

// A word analysis as the model writes it.
struct WordAnalysisRaw {
  std::string surface_form;
  std::optional<std::string> lemma;
  std::optional<std::string> part_of_speech;
  std::string meaning;
  std::vector<std::string> other_meanings;
  std::optional<std::string> transliteration;
  std::optional<std::string> grammar;
  std::optional<std::string> root;
  std::optional<std::string> notes;

  bool operator==(const WordAnalysisRaw&) const = default;
};

// The cleaned analysis the front end receives.
struct WordAnalysis {
  std::string surface_form;
  std::optional<std::string> lemma;
  std::optional<std::string> part_of_speech;
  std::string meaning;
  std::vector<std::string> other_meanings;
  std::optional<std::string> transliteration;
  std::optional<std::string> grammar;
  std::optional<std::string> root;
  std::optional<std::string> notes;

  bool operator==(const WordAnalysis&) const = default;
};

// Reads a passage from an already parsed argument value. The error is the reader's
// message (no position: the value was parsed elsewhere).
base::Result<PassageContext, std::string> passage_context_from_json(const base::Json& value);

// Trims the optional texts (blank ones become absent) and keeps at most four
// non-blank other meanings, untrimmed.
WordAnalysis assemble_word_analysis(WordAnalysisRaw raw);

// {surfaceForm, lemma, partOfSpeech, meaning, otherMeanings, transliteration, grammar, root, notes}
base::OrderedJson word_analysis_to_json(const WordAnalysis& analysis);
// {source_language, paragraphs: [{source, translation}]}; source_language null when absent.
base::OrderedJson page_image_output_to_json(const PageImageOutput& output);

}  // namespace zorvane::ai_core
