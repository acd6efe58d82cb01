/*
 * Builds a WordAnalysis from JSON through a RecordReader over nine keys. Each number passed to the
 * reader is a position in that key list. finish returns the analysis or the reader's error text.
 * read_word_analysis_text parses the text strictly first and passes on the parser's message when
 * parsing fails.
 */
#include "native/ai/word_analysis.hpp"

#include "base/record_reader.hpp"

namespace zorvane::ai {

base::Result<ai_core::WordAnalysis, std::string> word_analysis_from_json(const base::Json& value) {
  base::RecordReader r(value, "WordAnalysis",
                       {"surfaceForm", "lemma", "partOfSpeech", "meaning", "otherMeanings",
                        "transliteration", "grammar", "root", "notes"},
                       base::RecordReader::Form::KeyedInOrder);
  ai_core::WordAnalysis a;
  // Positions 0, 3 and 4 (surfaceForm, meaning and otherMeanings) are read as required. The other
  // six are read as optional.
  a.surface_form = r.string(0);
  a.lemma = r.optional_string(1);
  a.part_of_speech = r.optional_string(2);
  a.meaning = r.string(3);
  a.other_meanings = r.strings(4);
  a.transliteration = r.optional_string(5);
  a.grammar = r.optional_string(6);
  a.root = r.optional_string(7);
  a.notes = r.optional_string(8);
  return r.finish(std::move(a));
}

base::Result<ai_core::WordAnalysis, std::string> read_word_analysis_text(std::string_view text) {
  auto value = base::parse_json_strict(text);
  if (!value) return base::err(value.error().message);
  return word_analysis_from_json(*value);
}

}  // namespace zorvane::ai
