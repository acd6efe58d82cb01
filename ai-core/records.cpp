#include "ai-core/records.hpp"

#include <fmt/format.h>

#include "base/text.hpp"

namespace zorvane::ai_core {
namespace {

std::string unexpected(const base::Json& v) {
  switch (v.type()) {
    case base::Json::value_t::null:
      return "null";
    case base::Json::value_t::boolean:
      return fmt::format("boolean `{}`", v.get<bool>());
    case base::Json::value_t::number_unsigned:
      return fmt::format("integer `{}`", v.get<std::uint64_t>());
    case base::Json::value_t::number_integer:
      return fmt::format("integer `{}`", v.get<std::int64_t>());
    case base::Json::value_t::number_float:
      return fmt::format("floating point `{}`", v.get<double>());
    case base::Json::value_t::string:
      return fmt::format("string {}",
                         base::Json(v).dump(-1, ' ', false, base::Json::error_handler_t::replace));
    case base::Json::value_t::array:
      return "sequence";
    default:
      return "map";
  }
}

std::string type_error(const base::Json& v, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", unexpected(v), expected);
}

std::optional<std::string> clean(std::optional<std::string> text) {
  if (!text) return std::nullopt;
  std::string_view trimmed = base::text::trim(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

base::OrderedJson optional_text(const std::optional<std::string>& text) {
  return text ? base::OrderedJson(*text) : base::OrderedJson(nullptr);
}

}  // namespace

base::Result<PassageContext, std::string> passage_context_from_json(const base::Json& value) {
  if (!value.is_object()) return base::err(type_error(value, "struct PassageContext"));
  PassageContext out;
  auto selected = value.find("selected");
  if (selected == value.end()) return base::err(std::string("missing field `selected`"));
  if (!selected->is_string()) return base::err(type_error(*selected, "a string"));
  out.selected = selected->get<std::string>();
  for (auto [key, field] : {std::pair{"paragraph", &out.paragraph},
                            std::pair{"before", &out.before}, std::pair{"after", &out.after}}) {
    auto it = value.find(key);
    if (it == value.end() || it->is_null()) continue;
    if (!it->is_string()) return base::err(type_error(*it, "a string"));
    *field = it->get<std::string>();
  }
  if (auto it = value.find("wholePage"); it != value.end() && !it->is_null()) {
    if (!it->is_boolean()) return base::err(type_error(*it, "a boolean"));
    out.whole_page = it->get<bool>();
  }
  return out;
}

WordAnalysis assemble_word_analysis(WordAnalysisRaw raw) {
  WordAnalysis out;
  out.surface_form = std::move(raw.surface_form);
  out.lemma = clean(std::move(raw.lemma));
  out.part_of_speech = clean(std::move(raw.part_of_speech));
  out.meaning = std::move(raw.meaning);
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
  out["lemma"] = optional_text(a.lemma);
  out["partOfSpeech"] = optional_text(a.part_of_speech);
  out["meaning"] = a.meaning;
  out["otherMeanings"] = a.other_meanings;
  out["transliteration"] = optional_text(a.transliteration);
  out["grammar"] = optional_text(a.grammar);
  out["root"] = optional_text(a.root);
  out["notes"] = optional_text(a.notes);
  return out;
}

base::OrderedJson page_image_output_to_json(const PageImageOutput& output) {
  base::OrderedJson out = base::OrderedJson::object();
  out["source_language"] = optional_text(output.source_language);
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
