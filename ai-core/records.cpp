/*
 * Converts the records of the AI tasks to and from JSON. A passage context is read from an already
 * parsed value through a record reader. A raw word analysis from the model is cleaned into the
 * form the front end gets. Word analyses and page translations are written as JSON objects, with
 * their keys set in the order the header lists. The local `clean` helper is the one trimming rule
 * for every optional text of a word analysis.
 */
#include "ai-core/records.hpp"

#include "base/record_reader.hpp"
#include "base/text.hpp"

namespace zorvane::ai_core {
namespace {

// Absent stays absent, and a text that trims to nothing becomes absent. Anything else becomes its
// trimmed copy, so "  noun " gives "noun" and "   " gives nullopt.
std::optional<std::string> clean(std::optional<std::string> text) {
  if (!text) return std::nullopt;
  std::string_view trimmed = base::text::trim(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace

base::Result<PassageContext, std::string> passage_context_from_json(const base::Json& value) {
  // The position of each name in this list is the index the reads below use: string(0) is
  // "selected" and optional_bool(4) is "wholePage". Reordering the list means changing those
  // indices too.
  base::RecordReader r(value, "PassageContext",
                       {"selected", "paragraph", "before", "after", "wholePage"},
                       base::RecordReader::Form::ObjectOnly, base::RecordReader::Naming::Value);
  PassageContext out;
  out.selected = r.string(0);
  out.paragraph = r.optional_string(1);
  out.before = r.optional_string(2);
  out.after = r.optional_string(3);
  // A missing "wholePage" counts as false.
  out.whole_page = r.optional_bool(4).value_or(false);
  // The result comes from the reader's finish, which is given the built record, so any failure the
  // reader noted during the reads above is reported here.
  return r.finish(std::move(out));
}

WordAnalysis assemble_word_analysis(WordAnalysisRaw raw) {
  WordAnalysis out;
  // surface_form and meaning pass through untouched, without trimming or blank checks.
  out.surface_form = std::move(raw.surface_form);
  out.lemma = clean(std::move(raw.lemma));
  out.part_of_speech = clean(std::move(raw.part_of_speech));
  out.meaning = std::move(raw.meaning);
  // Blank meanings are skipped and do not count toward the cap of four, and kept ones are not
  // trimmed. For example, ["", "managed", " ", "fled"] gives ["managed", "fled"].
  for (std::string& meaning : raw.other_meanings) {
    if (out.other_meanings.size() == 4) break;
    if (base::text::trim(meaning).empty()) continue;
    out.other_meanings.push_back(std::move(meaning));
  }
  out.transliteration = clean(std::move(raw.transliteration));
  out.grammar = clean(std::move(raw.grammar));
  out.root = clean(std::move(raw.root));
  out.notes = clean(std::move(raw.notes));
  return out;
}

base::OrderedJson word_analysis_to_json(const WordAnalysis& a) {
  base::OrderedJson out = base::OrderedJson::object();
  out["surfaceForm"] = a.surface_form;
  out["lemma"] = base::optional_to_json(a.lemma);
  out["partOfSpeech"] = base::optional_to_json(a.part_of_speech);
  out["meaning"] = a.meaning;
  out["otherMeanings"] = a.other_meanings;
  out["transliteration"] = base::optional_to_json(a.transliteration);
  out["grammar"] = base::optional_to_json(a.grammar);
  out["root"] = base::optional_to_json(a.root);
  out["notes"] = base::optional_to_json(a.notes);
  return out;
}

// Unlike the camelCase word analysis, these keys are snake_case. An absent source language is
// written as null rather than left out.
base::OrderedJson page_image_output_to_json(const PageImageOutput& output) {
  base::OrderedJson out = base::OrderedJson::object();
  out["source_language"] = base::optional_to_json(output.source_language);
  base::OrderedJson paragraphs = base::OrderedJson::array();
  for (const ParagraphPair& p : output.paragraphs) {
    base::OrderedJson pair = base::OrderedJson::object();
    pair["source"] = p.source;
    pair["translation"] = p.translation;
    paragraphs.push_back(std::move(pair));
  }
  out["paragraphs"] = std::move(paragraphs);
  return out;
}

}  // namespace zorvane::ai_core
